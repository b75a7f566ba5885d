#!/usr/bin/env bash
# Builds the large benchmark volumes into DIR, once per recipe:
#   fat32.img       4 GiB FAT32 (4 KiB clusters)
#   ntfs.img        4 GiB NTFS
#   ntfs-large.img  4 GiB NTFS with the same files and deletions, plus
#                   2 x FILES kept empty files in folders keep0..: about three
#                   times the MFT records for the same deleted files
# Each holds FILES files (1 to 20,000 bytes, one letter repeated) in folders
# dir0..dir99, file names unique over the volume; every other file of each
# folder is then deleted. A volume is rebuilt only when this script or FILES
# changed (the stamp DIR/recipe holds their hash). Needs root and /dev/fuse
# (ntfs-3g), mkfs.fat and mtools.
#
#   scan_end_to_end_volumes.sh DIR [FILES]      (FILES default 113300)
set -euo pipefail
dir=${1:?usage: scan_end_to_end_volumes.sh DIR [FILES]}
files=${2:-113300}
export PATH="$PATH:/usr/sbin:/sbin"
mkdir -p "$dir"
recipe=$( { cat "${BASH_SOURCE[0]}"; echo "files=$files"; } | sha256sum | cut -d' ' -f1)
if [[ -f $dir/recipe && $(cat "$dir/recipe") == "$recipe" && -f $dir/fat32.img && -f $dir/ntfs.img && -f $dir/ntfs-large.img ]]; then
  exit 0
fi
# What a stopped build left.
for m in "$dir"/mnt.*; do
  [[ -d $m ]] || continue
  umount "$m" 2>/dev/null || true
  rmdir "$m" 2>/dev/null || true
done
rm -f "$dir/recipe" "$dir"/fat32.img "$dir"/ntfs.img "$dir"/ntfs-large.img "$dir"/*.tmp
echo "building the benchmark volumes in $dir ($files files) ..." >&2
start=$SECONDS

# The file tree, made once on a memory file system (or /tmp) and copied in.
base=/dev/shm
[[ -d $base && -w $base ]] || base=${TMPDIR:-/tmp}
src=$(mktemp -d "$base/fennoway-bench-src.XXXXXX")
trap 'rm -rf "$src"' EXIT
mkdir -p "$src/tree" "$src/keep"
for ((d = 0; d < 100; d++)); do mkdir "$src/tree/dir$d"; done
awk -v n="$files" -v root="$src/tree" 'BEGIN {
  for (c = 0; c < 26; c++) {
    pat = sprintf("%c", 65 + c)
    while (length(pat) < 20000) pat = pat pat
    pats[c] = pat
  }
  for (f = 0; f < n; f++) {
    name = root "/dir" (f % 100) "/file" f ".dat"
    printf "%s", substr(pats[f % 26], 1, (f * 7919) % 20000 + 1) > name
    close(name)
  }
}'
extra=$((2 * files))
for ((d = 0; d * 1000 < extra; d++)); do
  mkdir "$src/keep/keep$d"
  end=$(( (d + 1) * 1000 < extra ? (d + 1) * 1000 : extra ))
  (cd "$src/keep/keep$d" && seq -f 'kept%07g' $((d * 1000)) $((end - 1)) | xargs touch)
done
# Every other file of each folder: in dirD the files D, D+200, D+400, ...
doomed() {
  for ((d = 0; d < 100; d++)); do
    for ((f = d; f < files; f += 200)); do printf '%s\0' "$1/dir$d/file$f.dat"; done
  done
}

build_fat() {
  local img=$dir/fat32.img.tmp
  truncate -s 4G "$img"
  mkfs.fat -F 32 -s 8 -n BENCH32 "$img" >/dev/null
  mcopy -s -i "$img" "$src/tree"/dir* ::/
  doomed :: | xargs -0 -n 2000 mdel -i "$img"
  mv "$img" "$dir/fat32.img"
}

build_ntfs() {  # NAME [kept folders]; runs in a subshell of its own
  local img=$dir/$1.tmp
  truncate -s 4G "$img"
  mkntfs -F -Q -q -L bench "$img" 2>/dev/null
  mnt=$(mktemp -d "$dir/mnt.XXXXXX")
  trap 'umount "$mnt" 2>/dev/null; rmdir "$mnt" 2>/dev/null' EXIT
  ntfs-3g -o big_writes "$img" "$mnt"
  [[ ${2:-} ]] && cp -r "$src/keep"/keep* "$mnt"/
  cp -r "$src/tree"/dir* "$mnt"/
  doomed "$mnt" | xargs -0 rm
  umount "$mnt"
  rmdir "$mnt"
  trap - EXIT
  mv "$img" "$dir/$1.img"
}

build_fat &
fat=$!
build_ntfs ntfs &
ntfs=$!
build_ntfs ntfs-large keep &
large=$!
status=0
wait $fat || status=1
wait $ntfs || status=1
wait $large || status=1
if ((status)); then
  echo "could not build the benchmark volumes (root, /dev/fuse, ntfs-3g, mkfs.fat and mtools are needed)" >&2
  exit 1
fi
echo "$recipe" > "$dir/recipe"
echo "built in $((SECONDS - start)) s" >&2
