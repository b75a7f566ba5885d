#!/usr/bin/env bash
# Installs what is missing, builds every flavour and runs every test:
# the plain build, then AddressSanitizer + UBSan, then ThreadSanitizer on the
# threaded tests. The fixture volumes are built once and shared by all three.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
export FENNOWAY_FIXTURE_DIR=${FENNOWAY_FIXTURE_DIR:-$root/build/fixtures}
jobs=$(nproc)

bash "$root/scripts/build.sh" release
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")

bash "$root/scripts/build.sh" asan
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE ui)

bash "$root/scripts/build.sh" tsan
(cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" -L threads)
