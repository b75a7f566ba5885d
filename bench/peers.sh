#!/usr/bin/env bash
# fennoway-scan beside its peers on the large benchmark volumes (built or
# reused by scan_end_to_end_volumes.sh): both sides of each goal run in one
# go, alternated, over several rounds, after one untimed run of each (warm
# page cache). Prints the median wall time, the peak memory (largest maximum
# resident set of the rounds), the ratio fennoway/peer and PASS or MISS per
# goal. It measures; it fails nothing (exit 0 unless it could not run).
#
#   bench/peers.sh [--scan FENNOWAY-SCAN] [--dir VOLUMES] [--rounds N]
#                  [--restore-rounds N] [--restore-root DIR] [--only scan|restore]
#
#   --scan          the binary to measure (default: build/bench, else build/release)
#   --dir           where the volumes are kept ($FENNOWAY_BENCH_DIR, default /tmp/fennoway-bench)
#   --rounds        rounds of each scan goal (default 5)
#   --restore-rounds rounds of each restore goal (default 3)
#   --restore-root  the folder under which each restore gets a fresh folder
#                   (default VOLUMES/restore; both sides use the same one,
#                   e.g. /dev/shm/x for a memory file system)
#   --only          run only the scan goals or only the restore goals
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$PATH:/usr/sbin:/sbin"
scan=
dir=${FENNOWAY_BENCH_DIR:-/tmp/fennoway-bench}
rounds=5
restore_rounds=3
restore_root=
only=
while (($#)); do
  case "$1" in
    --scan) scan=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --restore-rounds) restore_rounds=$2; shift 2 ;;
    --restore-root) restore_root=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h | --help) sed -n '/^#   bench/,/^set/p' "$0" | sed '$d'; exit 0 ;;
    *) sed -n '/^#   bench/,/^set/p' "$0" | sed '$d' >&2; exit 2 ;;
  esac
done
source "$root/bench/bench_common.sh"
find_scan_tool peers.sh
restore_root=${restore_root:-$dir/restore}

# The peers come from the project's package list.
for tool in ntfsundelete fls tsk_recover /usr/bin/time; do
  command -v "$tool" >/dev/null || { bash "$root/scripts/setup.sh"; break; }
done
bash "$root/bench/scan_end_to_end_volumes.sh" "$dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$restore_root"

# run NAME OUTDIR COMMAND...: one timed run; appends seconds to $work/NAME.t
# and the maximum resident set (KiB) to $work/NAME.m. OUTDIR, when not "-",
# is made fresh before the run and its files counted into $work/NAME.n.
# The untimed first run (NAME warm_*) keeps its output in $work/NAME.out.
run() {
  local name=$1 out=$2 start end status=0 stdout=/dev/null
  shift 2
  [[ $name == warm_* ]] && stdout=$work/$name.out
  if [[ $out != - ]]; then
    rm -rf "$out"
    mkdir -p "$out"
    sync
  fi
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/rss" "$@" >"$stdout" 2>"$work/$name.err" || status=$?
  end=$EPOCHREALTIME
  if ((status)); then
    echo "warning: $* exited with $status: $(grep -v '^Command exited' "$work/$name.err" | head -c 300)" >&2
  fi
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }' >>"$work/$name.t"
  cat "$work/rss" >>"$work/$name.m"
  if [[ $out != - ]]; then
    find "$out" -type f | wc -l >"$work/$name.n"
    find "$out" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }' >"$work/$name.b"
    rm -rf "$out"
  fi
}

peak_mib() { sort -n "$work/$1.m" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }

# The sides. Each is called with the name its figures go under ("warm_*" for
# the untimed run, whose figures are dropped).
fw_ntfs() { run "$1" - "$scan" "$dir/ntfs.img"; }
fw_ntfs_large() { run "$1" - "$scan" "$dir/ntfs-large.img"; }
fw_fat() { run "$1" - "$scan" "$dir/fat32.img"; }
nu_ntfs() { run "$1" - ntfsundelete -f -s "$dir/ntfs.img"; }
nu_ntfs_large() { run "$1" - ntfsundelete -f -s "$dir/ntfs-large.img"; }
fls_ntfs() { run "$1" - fls -r -d "$dir/ntfs.img"; }
fls_fat() { run "$1" - fls -r -d "$dir/fat32.img"; }
fw_restore_ntfs() { run "$1" "$restore_root/$1" "$scan" "$dir/ntfs.img" --restore "$restore_root/$1"; }
nu_restore_ntfs() { run "$1" "$restore_root/$1" ntfsundelete -u -m '*' -d "$restore_root/$1" "$dir/ntfs.img"; }
fw_restore_fat() { run "$1" "$restore_root/$1" "$scan" "$dir/fat32.img" --restore "$restore_root/$1" --paths; }
tsk_restore_fat() { run "$1" "$restore_root/$1" tsk_recover "$dir/fat32.img" "$restore_root/$1"; }

echo "fennoway-scan: $scan"
echo "volumes: $dir ($(nproc) cores; scans $rounds rounds, restores $restore_rounds rounds; restores under $restore_root)"
if [[ $only != restore ]]; then
  pair "$rounds" fw_ntfs nu_ntfs
  pair "$rounds" fw_ntfs fls_ntfs
  pair "$rounds" fw_fat fls_fat
  pair "$rounds" fw_ntfs_large nu_ntfs_large
fi
if [[ $only != scan ]]; then
  pair "$restore_rounds" fw_restore_ntfs nu_restore_ntfs
  pair "$restore_rounds" fw_restore_fat tsk_restore_fat
fi

# line GOAL A B LIMIT: the time goal fennoway/peer <= LIMIT.
line() {
  local goal=$1 a=$2 b=$3 limit=$4 ta tb
  ta=$(median "$a")
  tb=$(median "$b")
  awk -v g="$goal" -v ta="$ta" -v tb="$tb" -v ma="$(peak_mib "$a")" -v mb="$(peak_mib "$b")" -v l="$limit" 'BEGIN {
    r = ta / tb
    printf "%-44s %8.3f s %7.1f MiB | %8.3f s %7.1f MiB | %6.3f  <= %-5s %s\n", g, ta, ma, tb, mb, r, l, (r <= l ? "PASS" : "MISS")
  }'
}
counts() { echo "    restored: fennoway $(cat "$work/$1.n") files, $(cat "$work/$1.b") bytes; peer $(cat "$work/$2.n") files, $(cat "$work/$2.b") bytes"; }

echo
printf '%-44s %-22s | %-22s | %s\n' "goal (median time, peak memory)" "fennoway-scan" "peer" "ratio fennoway/peer, goal"
if [[ $only != restore ]]; then
  line "NTFS scan vs ntfsundelete -f -s" fw_ntfs nu_ntfs 1
  line "NTFS scan vs fls -r -d" fw_ntfs fls_ntfs 0.1
  line "FAT32 scan vs fls -r -d" fw_fat fls_fat 0.1
  line "NTFS scan, 3x MFT, vs ntfsundelete -f -s" fw_ntfs_large nu_ntfs_large 1
  # What each side found, from the untimed runs' output.
  found() { grep -c "$2" "$work/warm_$1.out" || true; }
  echo "    found deleted files: NTFS fennoway $(found fw_ntfs '^F'), ntfsundelete $(grep -o 'content: [0-9]*' "$work/warm_nu_ntfs.out" | cut -d' ' -f2), fls $(found fls_ntfs '^[-r]/r \*');" \
    "FAT32 fennoway $(found fw_fat '^F'), fls $(found fls_fat '^[-r]/r \*'); 3x MFT fennoway $(found fw_ntfs_large '^F')"
  small=$(peak_mib fw_ntfs)
  large=$(peak_mib fw_ntfs_large)
  awk -v m="$small" 'BEGIN { printf "%-44s %7.1f MiB <= 48 MiB %s\n", "NTFS scan peak memory", m, (m <= 48 ? "PASS" : "MISS") }'
  # Same deleted files, three times the records: the peak should not follow the MFT.
  awk -v s="$small" -v l="$large" 'BEGIN { printf "%-44s %7.1f MiB vs %.1f MiB (x%.2f) <= x1.25 %s\n", "NTFS scan peak memory, 3x MFT records", l, s, l / s, (l <= 1.25 * s ? "PASS" : "MISS") }'
fi
if [[ $only != scan ]]; then
  line "NTFS restore all vs ntfsundelete -u -m '*'" fw_restore_ntfs nu_restore_ntfs 1
  counts fw_restore_ntfs nu_restore_ntfs
  line "FAT32 restore all vs tsk_recover" fw_restore_fat tsk_restore_fat 1
  counts fw_restore_fat tsk_restore_fat
fi
