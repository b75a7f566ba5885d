#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quick when all are there.
# Installing needs root: as another user it goes through sudo, and where there
# is no sudo it says what to run as root and stops.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
((${#missing[@]})) || exit 0

# apt-get as root. sudo resets the environment, so the variable goes on its
# command line, where it is kept.
apt_get() {
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get "$@"
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get "$@"
  fi
}
if [[ $(id -u) -ne 0 ]] && ! command -v sudo >/dev/null; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Installing them needs root, and there is no sudo. As root, run:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq "${missing[@]}"
