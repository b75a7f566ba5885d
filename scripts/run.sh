#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Before anything is installed or built: without a display there is nothing to start.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Fennoway is a desktop program and needs a display (no DISPLAY or WAYLAND_DISPLAY is set)." >&2
  echo "As root under sudo, keep the desktop's display: sudo -E bash scripts/run.sh" >&2
  exit 1
fi
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" release fennoway
exe="$root/build/release/src/ui/fennoway"
if [[ ! -x "$exe" ]]; then
  echo "The program is not built yet." >&2
  exit 1
fi
exec "$exe" "$@"
