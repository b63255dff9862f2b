#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under a virtual
# display, since the editor's tests draw real components).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
scripts/build.sh
build_dir=${TAVRIX_BUILD_DIR:-build}

scripts/check-lv2.sh "$build_dir"
scripts/check-ardour.sh "$build_dir"
scripts/check-jalv.sh "$build_dir"
scripts/check-install.sh "$build_dir"
# The Debian packages, built from a clean copy of the sources (about 3 minutes
# from a cold ccache on four cores, half a minute warm; see README.md).
scripts/check-debian-package.sh | grep -v '^  \./'  # the package file lists are long
xvfb-run -a -s "-screen 0 1600x900x24" \
    ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j "${TAVRIX_JOBS:-$(nproc)}"
