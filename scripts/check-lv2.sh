#!/usr/bin/env bash
# Checks the built LV2 bundle: lv2info finds the plug-in under our own URI,
# and lv2_validate finds no error in any of its Turtle files.
set -euo pipefail
build_dir=${1:-build}
uri="https://tavrix.audio/plugins/tavrix"
bundle="$build_dir/Tavrix_artefacts/RelWithDebInfo/LV2/Tavrix.lv2"

if ! LV2_PATH="$(cd "$bundle/.." && pwd)" lv2info "$uri" > /dev/null; then
    echo "LV2 check failed: lv2info finds no plug-in $uri in $bundle" >&2
    exit 1
fi

report=$(lv2_validate "$bundle"/*.ttl "$bundle"/presets/*.ttl 2>&1) || true
if ! grep -q '^Found 0 errors' <<< "$report"; then
    echo "LV2 check failed: lv2_validate reports errors in $bundle:" >&2
    grep -A4 '^error' <<< "$report" | cut -c1-200 >&2
    grep '^Found' <<< "$report" >&2
    exit 1
fi
echo "LV2 bundle OK: $uri, lv2_validate finds no error"
