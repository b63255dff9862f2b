#!/usr/bin/env bash
# One hour of random playing and parameter motion, rendered offline at 48 kHz.
# Extra arguments go to tavrix-soak (e.g. --seed 2, --rate 96000, --minutes 10).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TAVRIX_BUILD_DIR:-build}
cmake --build "$build_dir" --target tavrix-soak > /dev/null
exec nice -n 10 "$build_dir/bench/tavrix-soak" --minutes 60 --rate 48000 "$@"
