#!/usr/bin/env bash
# Installs what is missing, builds every flavour and runs every test:
# the plain build, then AddressSanitizer + UBSan, then ThreadSanitizer on the
# threaded tests. The fixture volumes are built once and shared by all three.
# Each run ends with the tests that skipped and why, then ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
export FENNOWAY_FIXTURE_DIR=${FENNOWAY_FIXTURE_DIR:-$root/build/fixtures}
jobs=$(nproc)

# The tests GoogleTest skipped in the run whose ctest log is LOG, each with
# the reason it gave. ctest shows a skip's reason only with -V; its log keeps
# every test's whole output, the ui binary's too (whose skips ctest counts as
# passes).
skip_reasons() {
  local log=$1 line reason="" in_skip=0
  local -a found=()
  [[ -f "$log" ]] || return 0
  while IFS= read -r line || [[ -n "$line" ]]; do
    if [[ "$line" =~ ^.+:[0-9]+:\ Skipped$ ]]; then
      in_skip=1
      reason=""
    elif ((in_skip)) && [[ "$line" =~ ^\[\ \ SKIPPED\ \]\ ([^ ]+) ]]; then
      found+=("  ${BASH_REMATCH[1]}: ${reason:-(no reason given)}")
      in_skip=0
    elif ((in_skip)) && [[ -n "$line" ]]; then
      reason+="${reason:+ }$line"
    fi
  done <"$log"
  ((${#found[@]})) || return 0
  echo "Skipped tests and why:"
  printf '%s\n' "${found[@]}" | sort
  echo
}

# Runs ctest in DIR with the options after it. Its output passes through as
# it comes, but for its closing summary (from the "% tests passed" line on),
# which is held back and printed after the skip reasons: ctest's own lines
# stay the last ones, in their order with its errors. The exit code is ctest's.
run_ctest() {
  local dir=$1 line
  local -a held=()
  shift
  rm -f "$dir/Testing/Temporary/LastTest.log"
  (cd "$dir" && ctest "$@" 2>&1) | {
    while IFS= read -r line || [[ -n "$line" ]]; do
      if ((${#held[@]})) || [[ "$line" =~ ^[0-9]+%\ tests\ passed ]]; then
        held+=("$line")
      else
        printf '%s\n' "$line"
      fi
    done
    skip_reasons "$dir/Testing/Temporary/LastTest.log"
    ((${#held[@]} == 0)) || printf '%s\n' "${held[@]}"
  }
}

bash "$root/scripts/build.sh" release
run_ctest "$root/build/release" --output-on-failure -j "$jobs"

bash "$root/scripts/build.sh" asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest "$root/build/asan" --output-on-failure -j "$jobs" -LE ui

bash "$root/scripts/build.sh" tsan
TSAN_OPTIONS=halt_on_error=1 run_ctest "$root/build/tsan" --output-on-failure -j "$jobs" -L threads
