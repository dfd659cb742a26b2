#!/usr/bin/env bash
# build.sh NAME [cmake options...]: configure and build one build folder, build/NAME.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name=$1; shift
jobs=${KIV_JOBS:-$(nproc)}
cmake -S "$here" -B "$here/build/$name" -G Ninja -DKIV_DEPS_DIR="${KIV_DEPS_DIR:-$here/build/deps}" "$@" >/dev/null
cmake --build "$here/build/$name" -j "$jobs"
