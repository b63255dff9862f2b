#!/usr/bin/env bash
# Installs the build twice and checks that everything lands where desktops and
# plug-in hosts look for it:
#   - system-wide, into a staging folder (DESTDIR) as a packager would, under
#     /usr/local: the bundles in lib/lv2 and lib/vst3;
#   - per user, as a user types it (`cmake --install build --prefix ~/.local`)
#     with HOME pointing at an empty folder: the bundles in ~/.lv2 and ~/.vst3.
set -euo pipefail
build_dir=${1:-build}
uri="https://tavrix.audio/plugins/tavrix"
vst3_library="Contents/$(uname -m)-linux/Tavrix.so"
source_dir=$(cd "$(dirname "$0")/.." && pwd)

stage=$(mktemp -d)
# cmake --install rewrites the build folder's install_manifest.txt, which a
# real install's uninstall reads: keep it as it was.
manifest="$build_dir/install_manifest.txt"
[ -f "$manifest" ] && cp "$manifest" "$stage.manifest"
restore() {
    if [ -f "$stage.manifest" ]; then mv "$stage.manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$stage"
}
trap restore EXIT

problems=0
fail() { echo "install check: $*" >&2; problems=$((problems + 1)); }
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }

# Where a bundle is expected: the build's own setting when it has one
# (absolute, or relative to the prefix), else the folder hosts look in.
expected_folder() { # root of the staged prefix, DESTDIR, setting, default
    case "$3" in
        /*) echo "$2$3" ;;
        ?*) echo "$1/$3" ;;
        *) echo "$4" ;;
    esac
}

# Checks one installed tree: root is the prefix as installed, lv2_root and
# vst3_root the folders holding the bundles.
check_tree() {
    local root=$1 lv2_root=$2 vst3_root=$3 what=$4

    for program in bin/tavrix bin/tavrix-render; do
        [ -x "$root/$program" ] || fail "$what: $program is missing or not executable"
    done

    local bundle="$lv2_root/Tavrix.lv2"
    for file in manifest.ttl dsp.ttl ui.ttl libTavrix.so; do
        [ -f "$bundle/$file" ] || fail "$what: the LV2 bundle lacks $file (looked in $lv2_root)"
    done
    [ -f "$vst3_root/Tavrix.vst3/$vst3_library" ] \
        || fail "$what: the VST3 bundle lacks $vst3_library (looked in $vst3_root)"

    app_presets=$(find "$root/share/tavrix/presets" -name '*.xml' 2> /dev/null | wc -l)
    local lv2_presets
    lv2_presets=$(find "$bundle/presets" -name '*.ttl' 2> /dev/null | wc -l)
    [ "$app_presets" -ge 16 ] || fail "$what: $app_presets factory presets for the app, expected at least 16"
    [ "$lv2_presets" -eq "$app_presets" ] || fail "$what: $lv2_presets LV2 presets in the bundle, but $app_presets for the app"
    local vst3_presets
    vst3_presets=$(find "$vst3_root/Tavrix.vst3/Contents/Resources/presets" -name '*.xml' 2> /dev/null | wc -l)
    [ "$vst3_presets" -eq "$app_presets" ] || fail "$what: $vst3_presets presets in the VST3 bundle, but $app_presets for the app"
    for folder in "$root/share/tavrix/presets" "$bundle/presets" "$vst3_root/Tavrix.vst3/Contents/Resources/presets"; do
        [ -f "$folder/kinds.txt" ] || fail "$what: no kinds.txt beside the factory presets in $folder"
    done

    local desktop="$root/share/applications/tavrix.desktop"
    if [ -f "$desktop" ]; then
        desktop-file-validate "$desktop" || fail "$what: desktop-file-validate refuses $desktop"
        grep -qx 'Exec=tavrix' "$desktop" || fail "$what: the desktop entry does not start bin/tavrix"
    else
        fail "$what: no desktop entry"
    fi
    [ -f "$root/share/icons/hicolor/scalable/apps/tavrix.svg" ] || fail "$what: no icon"
    for page in tavrix tavrix-render; do
        [ -f "$root/share/man/man1/$page.1" ] || fail "$what: no man page for $page"
    done
    local metainfo="$root/share/metainfo/audio.tavrix.tavrix.metainfo.xml"
    if [ -f "$metainfo" ]; then
        grep -q '<launchable type="desktop-id">tavrix.desktop</launchable>' "$metainfo" \
            || fail "$what: the metainfo does not name the desktop entry"
    else
        fail "$what: no AppStream metainfo"
    fi
    cmp -s "$root/share/doc/tavrix/LICENSE" "$source_dir/LICENSE" \
        || fail "$what: no licence in share/doc/tavrix"

    # The staged bundle is complete enough for a host: lilv finds the plug-in and its presets.
    local listed
    listed=$(LV2_PATH="$lv2_root" lv2info "$uri" | awk '/Presets:/ { on = 1; next } NF == 0 { on = 0 } on { n++ } END { print n + 0 }')
    [ "$listed" -eq "$app_presets" ] || fail "$what: lv2info lists $listed presets for the installed bundle, expected $app_presets"
}

lv2_setting=$(setting TAVRIX_LV2_INSTALL_DIR)
vst3_setting=$(setting TAVRIX_VST3_INSTALL_DIR)

# System-wide, staged.
prefix=/usr/local
system="$stage/system"
DESTDIR="$system" cmake --install "$build_dir" --prefix "$prefix" > /dev/null
root="$system$prefix"
check_tree "$root" \
    "$(expected_folder "$root" "$system" "$lv2_setting" "$root/lib/lv2")" \
    "$(expected_folder "$root" "$system" "$vst3_setting" "$root/lib/vst3")" \
    "system-wide install"

# Per user, into a home folder of its own. A build that names its own plug-in
# folders would install there, perhaps outside the fake home: not tried then.
if [ -z "$lv2_setting$vst3_setting" ]; then
    home="$stage/home"
    mkdir -p "$home"
    HOME="$home" cmake --install "$build_dir" --prefix "$home/.local" > /dev/null
    check_tree "$home/.local" "$home/.lv2" "$home/.vst3" "per-user install"
    [ ! -e "$home/.local/lib/lv2" ] && [ ! -e "$home/.local/lib/vst3" ] \
        || fail "per-user install: plug-ins under ~/.local/lib, where hosts do not look"
    user_note="; per user ~/.local, ~/.lv2 and ~/.vst3"
else
    user_note="; per-user layout not tried: the build names its own plug-in folders"
fi

if [ "$problems" -gt 0 ]; then
    exit 1
fi
echo "Install layout OK: app, renderer, LV2 and VST3 bundles, $app_presets presets, desktop entry, metainfo, man pages, icon and licence under $prefix$user_note"
