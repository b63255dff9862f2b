#!/usr/bin/env bash
# Checks that the built LV2 bundle describes the plug-in under our own URI.
set -euo pipefail
build_dir=${1:-build}
uri="https://tavrix.audio/plugins/tavrix"
bundle="$build_dir/Tavrix_artefacts/RelWithDebInfo/LV2/Tavrix.lv2"

if ! LV2_PATH="$(cd "$bundle/.." && pwd)" lv2info "$uri" > /dev/null; then
    echo "LV2 check failed: lv2info finds no plug-in $uri in $bundle" >&2
    exit 1
fi
echo "LV2 bundle OK: $uri"
