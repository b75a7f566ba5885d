# Sourced by the benchmark scripts (which set `root`, `scan` and `work`).

# Sets `scan` to the fennoway-scan to measure when the caller left it empty
# (the bench build, else the release build), or ends the script with a hint.
# $1: the calling script's name.
find_scan_tool() {
  if [[ -z $scan ]]; then
    for flavour in bench release; do
      [[ -x $root/build/$flavour/src/tools/fennoway-scan ]] && { scan=$root/build/$flavour/src/tools/fennoway-scan; break; }
    done
  fi
  [[ -n $scan && -x $scan ]] || { echo "$1: no fennoway-scan (build one: bash scripts/build.sh bench)" >&2; exit 2; }
}

# The median of the figures in $work/NAME.t.
median() { sort -g "$work/$1.t" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair N A B: A and B alternated over N rounds, after one untimed run of each.
# A and B name functions taking the run's name ("warm_*" for the untimed run).
pair() {
  local n=$1 a=$2 b=$3 i
  $a "warm_$a"
  $b "warm_$b"
  for ((i = 0; i < n; i++)); do
    if ((i % 2)); then $b "$b"; $a "$a"; else $a "$a"; $b "$b"; fi
  done
}
