# Sourced by the benchmark scripts: sets `scan` to the fennoway-scan to
# measure when the caller left it empty (the bench build, else the release
# build), or ends the script with a hint. $1: the calling script's name.
if [[ -z $scan ]]; then
  for flavour in bench release; do
    [[ -x $root/build/$flavour/src/tools/fennoway-scan ]] && { scan=$root/build/$flavour/src/tools/fennoway-scan; break; }
  done
fi
[[ -n $scan && -x $scan ]] || { echo "$1: no fennoway-scan (build one: bash scripts/build.sh bench)" >&2; exit 2; }
