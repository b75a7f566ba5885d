#!/usr/bin/env bash
# Configures and builds one flavour: release (default), asan, tsan or bench.
# Targets after the flavour build only those (e.g. `release fennoway`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
case "$flavour" in
  release) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) opts=(-DCMAKE_BUILD_TYPE=Debug -DFENNOWAY_SANITIZE=ON) ;;
  tsan) opts=(-DCMAKE_BUILD_TYPE=Debug -DFENNOWAY_TSAN=ON -DFENNOWAY_UI=OFF) ;;
  bench) opts=(-DCMAKE_BUILD_TYPE=Release -DFENNOWAY_BENCH=ON) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
targets=()
for target in "$@"; do targets+=(--target "$target"); done
# A compiler cache, where one is installed, makes rebuilds and other checkouts quick.
if command -v ccache >/dev/null; then
  opts+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$root/build/$flavour" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$root/build/$flavour" --parallel "$(nproc)" "${targets[@]}"
