#!/usr/bin/env bash
# Configures and builds one flavour: release (default), asan or tsan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
case "$flavour" in
  release) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) opts=(-DCMAKE_BUILD_TYPE=Debug -DFENNOWAY_SANITIZE=ON) ;;
  tsan) opts=(-DCMAKE_BUILD_TYPE=Debug -DFENNOWAY_TSAN=ON -DFENNOWAY_UI=OFF) ;;
  bench) opts=(-DCMAKE_BUILD_TYPE=Release -DFENNOWAY_BENCH=ON) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
# A compiler cache, where one is installed, makes rebuilds and other checkouts quick.
if command -v ccache >/dev/null; then
  opts+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$root/build/$flavour" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$root/build/$flavour" --parallel "$(nproc)"
