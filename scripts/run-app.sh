#!/usr/bin/env bash
# Installs what is missing, builds, and starts the stand-alone synthesiser.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
scripts/build.sh
exec "${TAVRIX_BUILD_DIR:-build}/Tavrix_artefacts/RelWithDebInfo/Standalone/Tavrix" "$@"
