#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" release
exe="$root/build/release/src/ui/fennoway"
if [[ ! -x "$exe" ]]; then
  echo "The program is not built yet." >&2
  exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Fennoway is a desktop program and needs a display (no DISPLAY or WAYLAND_DISPLAY is set)." >&2
  exit 1
fi
exec "$exe" "$@"
