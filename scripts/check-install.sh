#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) as a packager would and
# checks that everything lands where desktops and LV2 hosts look for it.
set -euo pipefail
build_dir=${1:-build}
prefix=/usr/local
uri="https://tavrix.audio/plugins/tavrix"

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

DESTDIR="$stage" cmake --install "$build_dir" --prefix "$prefix" > /dev/null
root="$stage$prefix"
problems=0
fail() { echo "install check: $*" >&2; problems=$((problems + 1)); }

for program in bin/tavrix bin/tavrix-render; do
    [ -x "$root/$program" ] || fail "$program is missing or not executable"
done

# The bundle's folder is a build setting: under the prefix, or absolute (~/.lv2).
lv2_dir=$(sed -n 's/^TAVRIX_LV2_INSTALL_DIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
case "$lv2_dir" in
    /*) lv2_root="$stage$lv2_dir" ;;
    *) lv2_root="$root/${lv2_dir:-lib/lv2}" ;;
esac
bundle="$lv2_root/Tavrix.lv2"
for file in manifest.ttl dsp.ttl ui.ttl libTavrix.so; do
    [ -f "$bundle/$file" ] || fail "the LV2 bundle lacks $file"
done

app_presets=$(find "$root/share/tavrix/presets" -name '*.xml' 2> /dev/null | wc -l)
lv2_presets=$(find "$bundle/presets" -name '*.ttl' 2> /dev/null | wc -l)
[ "$app_presets" -ge 16 ] || fail "$app_presets factory presets for the app, expected at least 16"
[ "$lv2_presets" -eq "$app_presets" ] || fail "$lv2_presets LV2 presets in the bundle, but $app_presets for the app"
for folder in "$root/share/tavrix/presets" "$bundle/presets"; do
    [ -f "$folder/kinds.txt" ] || fail "no kinds.txt beside the factory presets in $folder"
done

desktop="$root/share/applications/tavrix.desktop"
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
    grep -qx 'Exec=tavrix' "$desktop" || fail "the desktop entry does not start bin/tavrix"
else
    fail "no desktop entry"
fi
[ -f "$root/share/icons/hicolor/scalable/apps/tavrix.svg" ] || fail "no icon"

# The staged bundle is complete enough for a host: lilv finds the plug-in and its presets.
listed=$(LV2_PATH="$lv2_root" lv2info "$uri" | awk '/Presets:/ { on = 1; next } NF == 0 { on = 0 } on { n++ } END { print n + 0 }')
[ "$listed" -eq "$app_presets" ] || fail "lv2info lists $listed presets for the staged bundle, expected $app_presets"

if [ "$problems" -gt 0 ]; then
    exit 1
fi
echo "Install layout OK: app, renderer, LV2 bundle, $app_presets presets, desktop entry and icon under $prefix"
