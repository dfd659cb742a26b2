#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF
exec "$here/build/release/KIV_OCR/app/KIV_OCR" "$@"
