#!/usr/bin/env bash
# The worker's messages to the window when the process cannot have a free
# core for each of its threads. On the large NTFS benchmark volume (built or
# reused by scan_end_to_end_volumes.sh), alternated over several rounds after
# one untimed run of each side, with medians:
#   - `fennoway-scan IMAGE --find '*'` (one send per result row) against the
#     plain scan, pinned to one core, pinned to two cores, and beside eight
#     busy processes; goal: within 1.5x;
#   - the window's Undelete of every deleted file (bench_ui_window_at_scale,
#     step "undelete", under xvfb-run) against `fennoway-scan IMAGE --restore
#     DIR --paths` plus the worker's two 250 ms pauses of a restore that the
#     window keeps (before the job and before its end message),
#     beside eight busy processes; goal: within 1.5x.
# Prints the load average before and after, the ratios and PASS or MISS. It
# measures; it fails nothing (exit 0 unless it could not run). As root.
#
#   bench/sends_under_load.sh [--scan FENNOWAY-SCAN] [--window BENCH-BINARY]
#                             [--dir VOLUMES] [--rounds N] [--window-rounds N]
#                             [--one CPU] [--two CPU,CPU] [--only find|undelete]
#
#   --scan          fennoway-scan to measure (default: build/bench, else build/release)
#   --window        bench_ui_window_at_scale to measure (default: build/bench/bench)
#   --dir           where the volumes are kept ($FENNOWAY_BENCH_DIR, default /tmp/fennoway-bench)
#   --rounds        rounds of each find goal (default 7)
#   --window-rounds rounds of the Undelete goal (default 3)
#   --one, --two    the cores to pin to (default the last one and the last two allowed)
#   --only          run only the find goals or only the Undelete goal
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$PATH:/usr/sbin:/sbin"
scan=
window=
dir=${FENNOWAY_BENCH_DIR:-/tmp/fennoway-bench}
rounds=7
window_rounds=3
# The last processors the script may use.
mapfile -t allowed < <(taskset -pc $$ 2>/dev/null | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
((${#allowed[@]} >= 2)) || allowed=(0 0)
one=${allowed[-1]}
two=${allowed[-2]},${allowed[-1]}
only=
usage() { sed -n '/^#   bench/,/^set/p' "$0" | sed '$d'; }
while (($#)); do
  case "$1" in
    --scan) scan=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --window-rounds) window_rounds=$2; shift 2 ;;
    --one) one=$2; shift 2 ;;
    --two) two=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
source "$root/bench/bench_common.sh"
find_scan_tool sends_under_load.sh
window=${window:-$root/build/bench/bench/bench_ui_window_at_scale}
if [[ $only != find ]]; then
  [[ -x $window ]] || { echo "sends_under_load.sh: no $window (bash scripts/build.sh bench)" >&2; exit 2; }
  command -v xvfb-run >/dev/null || { echo "sends_under_load.sh: xvfb-run is needed" >&2; exit 2; }
fi
command -v taskset >/dev/null || { echo "sends_under_load.sh: taskset is needed" >&2; exit 2; }
bash "$root/bench/scan_end_to_end_volumes.sh" "$dir"
image=$dir/ntfs.img

work=$(mktemp -d)
busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
start_busy() {
  local i
  for ((i = 0; i < 8; i++)); do
    bash -c 'while :; do :; done' &
    busy+=($!)
  done
}

# run NAME COMMAND...: one timed run (seconds appended to $work/NAME.t).
run() {
  local name=$1 start end status=0
  shift
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/err" || status=$?
  end=$EPOCHREALTIME
  ((status == 0)) || echo "warning: $* exited with $status: $(head -c 300 "$work/err")" >&2
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }' >>"$work/$name.t"
}

# The window's Undelete in seconds (its busy time up to the report), appended to $work/NAME.t.
run_window() {
  local name=$1 out=$work/window.out ms
  xvfb-run -a -s "-screen 0 1280x1024x24" "$window" --large "$image" --steps undelete --rounds 1 \
    >"$out" 2>"$work/err" || true
  ms=$(sed -n 's/^  Undelete of everything (to the report) *//p' "$out" | awk '{ print $1 }')
  if [[ -z $ms ]] || grep -q 'FAILED' "$out"; then
    echo "warning: the window's Undelete gave no time: $(tail -c 300 "$work/err")" >&2
    return
  fi
  awk -v ms="$ms" 'BEGIN { printf "%.4f\n", ms / 1000 }' >>"$work/$name.t"
}

plain_one() { run "$1" taskset -c "$one" "$scan" "$image"; }
find_one() { run "$1" taskset -c "$one" "$scan" "$image" --find '*'; }
plain_two() { run "$1" taskset -c "$two" "$scan" "$image"; }
find_two() { run "$1" taskset -c "$two" "$scan" "$image" --find '*'; }
plain_busy() { run "$1" "$scan" "$image"; }
find_busy() { run "$1" "$scan" "$image" --find '*'; }
restore_busy() {
  rm -rf "$work/restore"
  mkdir "$work/restore"
  run "$1" "$scan" "$image" --restore "$work/restore" --paths
  rm -rf "$work/restore"
}
window_busy() { run_window "$1"; }

echo "fennoway-scan: $scan"
echo "volume: $image ($(nproc) cores; one core: $one, two cores: $two; $rounds rounds, Undelete $window_rounds rounds)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $only != undelete ]]; then
  pair "$rounds" find_one plain_one
  pair "$rounds" find_two plain_two
  start_busy
  pair "$rounds" find_busy plain_busy
  stop_busy
fi
if [[ $only != find ]]; then
  start_busy
  pair "$window_rounds" window_busy restore_busy
  stop_busy
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# line GOAL A B [ADD]: median(A) / (median(B) + ADD) <= 1.5.
line() {
  local goal=$1 a=$2 b=$3 add=${4:-0}
  awk -v g="$goal" -v ta="$(median "$a")" -v tb="$(median "$b")" -v add="$add" 'BEGIN {
    r = ta / (tb + add)
    printf "%-52s %8.3f s | %8.3f s%s | %6.2f  <= 1.5  %s\n", g, ta, tb, (add > 0 ? sprintf(" + %.2f s", add) : "          "), r, (r <= 1.5 ? "PASS" : "MISS")
  }'
}
echo
printf '%-52s %-10s | %-21s | %s\n' "goal (medians)" "measured" "against" "ratio, goal"
if [[ $only != undelete ]]; then
  line "--find '*' vs plain scan, one core ($one)" find_one plain_one
  line "--find '*' vs plain scan, two cores ($two)" find_two plain_two
  line "--find '*' vs plain scan, beside 8 busy processes" find_busy plain_busy
fi
if [[ $only != find ]]; then
  line "window Undelete vs --restore + pauses, 8 busy" window_busy restore_busy 0.5
fi
