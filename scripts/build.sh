#!/usr/bin/env bash
# Configures (once) and builds everything into build/ (or $TAVRIX_BUILD_DIR).
# Extra arguments go to the CMake configure, e.g. -DTAVRIX_SANITIZER=thread.
# TAVRIX_JOBS caps the parallel jobs (all processors unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TAVRIX_BUILD_DIR:-build}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$build_dir.configure.log" 2>&1 \
    || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" --parallel "${TAVRIX_JOBS:-$(nproc)}"
