#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the sources and checks them
# as a user would meet them:
#   - the sources as git sees them (tracked files and new ones not ignored,
#     as a fresh clone of this tree would hold them, no build folders) are
#     copied to build-deb/ (or $TAVRIX_DEB_DIR);
#   - the build dependencies from debian/control are installed when missing
#     (apt-get build-dep ./), then dpkg-buildpackage -us -uc -b builds the
#     packages with $TAVRIX_JOBS parallel jobs;
#   - lintian finds no error and no warning that debian/*.lintian-overrides
#     does not explain;
#   - the packages are installed with apt, checked where hosts, menus and man
#     look for them, and purged, after which nothing they brought is left.
#     Install and purge happen in a mount namespace of their own, over
#     overlays of /usr, /etc and /var, so this machine (shared with others)
#     is not touched, and the overlays show exactly what was left behind.
# Prints what it checks and the package file lists, and exits 0, or says
# what failed and exits 1. Must run as root (the namespace and the install).
set -euo pipefail
cd "$(dirname "$0")/.."
source_root=$PWD

fail() { echo "Debian package check failed: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root: the install check needs a mount namespace of its own"

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
work=$(realpath -m "${TAVRIX_DEB_DIR:-build-deb}")
tree="$work/tavrix-$version"
jobs=${TAVRIX_JOBS:-$(nproc)}

# The same folder every time, so compiles go through ccache as the build's do.
rm -rf "$tree" "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work/install"
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard \
    | tar --null -T - --ignore-failed-read -cf - 2> /dev/null | tar -xf - -C "$tree"

cd "$tree"
if ! dpkg-checkbuilddeps > /dev/null 2>&1; then
    echo "Installing the build dependencies"
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./ > "$work/build-dep.log" 2>&1 \
        || { cat "$work/build-dep.log" >&2; fail "apt-get build-dep ./ could not install the build dependencies"; }
fi

started=$SECONDS
export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir 2> /dev/null || echo "$HOME/.cache/ccache")}
export CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=1
# No debug-symbol packages: nothing here installs them, and they cost time.
if ! DEB_BUILD_OPTIONS="parallel=$jobs noautodbgsym" dpkg-buildpackage -us -uc -b > "$work/build.log" 2>&1; then
    tail -40 "$work/build.log" >&2
    fail "dpkg-buildpackage failed (the whole log: $work/build.log)"
fi
build_seconds=$((SECONDS - started))
cd "$work"

changes=$(ls tavrix_"$version"_*.changes)
mapfile -t debs < <(ls ./*.deb)
echo "Built in ${build_seconds} s with $jobs jobs: ${debs[*]#./}"

# lintian: errors and warnings fail unless an override says why they stand.
# lintian would rather not run as root; nobody can read what it checks.
as_nobody=()
if runuser -u nobody -- test -r "$work/$changes" 2> /dev/null; then as_nobody=(runuser -u nobody -- env HOME=/tmp); fi
"${as_nobody[@]}" lintian --fail-on error,warning --display-info --show-overrides "$changes" > "$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian reports problems (above)"; }
echo "lintian: $(grep -c . "$work/lintian.log" || true) lines, none an error or an unexplained warning"
sed 's/^/  /' "$work/lintian.log"

for deb in "${debs[@]}"; do
    echo "${deb#./}:"
    dpkg -c "$deb" | sed -E 's/^([^ ]+ +){5}/  /'
done

# Install and purge in a namespace of our own, over overlays of the system.
layers="$work/install"
mkdir -p "$layers"
unshare --mount --propagation private env LAYERS="$layers" WORK="$work" bash -euo pipefail -c '
    fail() { echo "Debian package check failed: $*" >&2; exit 1; }
    for top in usr etc var; do
        mkdir -p "$LAYERS/lower/$top" "$LAYERS/upper/$top" "$LAYERS/work/$top"
        mount --bind "/$top" "$LAYERS/lower/$top"
        mount -t overlay overlay -o "lowerdir=$LAYERS/lower/$top,upperdir=$LAYERS/upper/$top,workdir=$LAYERS/work/$top" "/$top"
    done

    cd "$WORK"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$WORK"/*.deb > "$WORK/install.log" 2>&1 \
        || { cat "$WORK/install.log" >&2; fail "apt-get install of the packages failed"; }

    problems=0
    check() {
        if eval "$2" > "$WORK/check.log" 2>&1; then echo "  $1"; return; fi
        echo "  not so: $1 ($2)" >&2; sed "s/^/    /" "$WORK/check.log" | tail -5 >&2
        problems=$((problems + 1))
    }
    echo "Installed:"
    check "tavrix and tavrix-render on the PATH" "[ -x /usr/bin/tavrix ] && [ -x /usr/bin/tavrix-render ]"
    check "tavrix --version says $(dpkg-query -W -f="\${Version}" tavrix)" "/usr/bin/tavrix --version | grep -qx \"tavrix $(dpkg-query -W -f="\${Version}" tavrix)\""
    # As many parameters as the plug-in has controls, each in one of the panel sections.
    parameters=$(grep "pg:group plug:" /usr/lib/lv2/Tavrix.lv2/dsp.ttl | grep -vc "_group_")
    check "tavrix-render lists the $parameters parameters the LV2 plug-in has controls for" "[ \$(/usr/bin/tavrix-render --list-params | wc -l) -eq $parameters ]"
    check "the LV2 bundle in /usr/lib/lv2, an instrument to lv2info" "LV2_PATH=/usr/lib/lv2 lv2info https://tavrix.audio/plugins/tavrix | grep \"Class: *Instrument Plugin\""
    check "the VST3 bundle in /usr/lib/vst3" "[ -f /usr/lib/vst3/Tavrix.vst3/Contents/$(uname -m)-linux/Tavrix.so ]"
    check "factory presets under /usr/share/tavrix/presets" "ls /usr/share/tavrix/presets/*.xml && [ -f /usr/share/tavrix/presets/kinds.txt ]"
    check "man finds both pages" "man -w tavrix && man -w tavrix-render"
    check "the desktop entry and its icon" "desktop-file-validate /usr/share/applications/tavrix.desktop && [ -f /usr/share/icons/hicolor/scalable/apps/tavrix.svg ]"
    check "the AppStream metainfo validates" "appstreamcli validate --no-net /usr/share/metainfo/audio.tavrix.tavrix*.xml"
    [ "$problems" -eq 0 ] || fail "$problems things are not where they belong after the install"

    dpkg --purge tavrix tavrix-lv2 tavrix-vst3 tavrix-data > "$WORK/purge.log" 2>&1 \
        || { cat "$WORK/purge.log" >&2; fail "dpkg --purge failed"; }
    dpkg-query -W "tavrix*" 2> /dev/null | grep -q . && fail "dpkg still knows tavrix packages after the purge"

    # What the install left: files that were not there before (the upper
    # layers hold every change), other than the package tools own records.
    left=$(cd "$LAYERS/upper" && find . -type f | sed "s|^\./|/|" | while read -r path; do
               [ -e "$LAYERS/lower$path" ] || echo "$path"; done \
           | grep -vE "^/var/(lib/dpkg|lib/apt|cache|log)/" || true)
    if [ -n "$left" ]; then
        echo "Left behind after the purge:" >&2
        echo "$left" >&2
        fail "the purge left files behind"
    fi
    echo "Purged: nothing left behind (new files outside dpkg'"'"'s and apt'"'"'s own records: none)"
'
rm -rf "$layers"
echo "Debian packages OK: tavrix $version built in ${build_seconds} s, lintian clean, installed, checked and purged"
