#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build, the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for
# a short fixed time.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${KIV_JOBS:-$(nproc)}
fuzz_seconds=${KIV_FUZZ_SECONDS:-30}

"$here/scripts/setup.sh"

echo "== tests (optimised build)"
"$here/scripts/build.sh" tests -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$here/build/tests" -j "$jobs" --output-on-failure --timeout 600

echo "== tests (address and undefined-behaviour sanitizers, clang; the fuzz targets come from the same build)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
CC=clang CXX=clang++ "$here/scripts/build.sh" asan -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_FUZZ=ON \
  -DKIV_BUILD_BENCH=OFF -DKIV_BUILD_APP=OFF
ctest --test-dir "$here/build/asan" -j "$jobs" --output-on-failure --timeout 1200

echo "== fuzz targets (${fuzz_seconds}s each)"
shopt -s nullglob
for target in "$here"/build/asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  corpus="$here/build/asan/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  # Seeds kept in the repository (saved files, reproducers of past faults) are read too.
  seeds=()
  [ -d "$here/fuzz/corpus/$(basename "$target")" ] && seeds=("$here/fuzz/corpus/$(basename "$target")")
  echo "-- $(basename "$target")"
  "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 3
done
echo "== all tests passed"
