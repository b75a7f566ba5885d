#!/usr/bin/env bash
# Builds the one-large-folder volumes of the window benchmark
# (bench/ui/window_at_scale.cpp) into DIR, once per recipe:
#   ntfs-folder<N>.img  1 GiB NTFS whose folder "many" held N files
#                       (f00000.txt ..., 40 to 600 bytes, so their data
#                       stays in the MFT records), all of them deleted
# for every N given (default 40000 and 20000: the second one gives the
# ratio of twice the files). The files are written through ntfs-3g, the
# volume is unmounted, mounted again and the files removed: the deletions
# are those of a real driver, on records that were written out. A volume is
# rebuilt only when this script changed (DIR/ui-scale.recipe holds its
# hash) or it is missing. Needs root and /dev/fuse (ntfs-3g).
#
#   ui_scale_volumes.sh DIR [N...]
set -euo pipefail
dir=${1:?usage: ui_scale_volumes.sh DIR [N...]}
shift
counts=("$@")
((${#counts[@]})) || counts=(40000 20000)
export PATH="$PATH:/usr/sbin:/sbin"
mkdir -p "$dir"
recipe=$(sha256sum < "${BASH_SOURCE[0]}" | cut -d' ' -f1)
stamp=$dir/ui-scale.recipe
if [[ -f $stamp && $(cat "$stamp") != "$recipe" ]]; then
  rm -f "$dir"/ntfs-folder*.img "$stamp"
fi
missing=()
for n in "${counts[@]}"; do
  [[ $n =~ ^[0-9]+$ && $n -gt 0 && $n -le 1000000 ]] || { echo "not a file count: $n" >&2; exit 2; }
  [[ -f $dir/ntfs-folder$n.img ]] || missing+=("$n")
done
((${#missing[@]})) || exit 0
# What a stopped build left.
for m in "$dir"/mnt-ui.*; do
  [[ -d $m ]] || continue
  umount "$m" 2>/dev/null || true
  rmdir "$m" 2>/dev/null || true
done
rm -f "$dir"/ntfs-folder*.img.tmp
echo "building the one-folder volumes (${missing[*]} files) in $dir ..." >&2
start=$SECONDS

build() {  # N; runs in a subshell of its own
  local n=$1 img=$dir/ntfs-folder$1.img.tmp mnt
  truncate -s 1G "$img"
  mkntfs -F -Q -q -L folder$n "$img" 2>/dev/null
  mnt=$(mktemp -d "$dir/mnt-ui.XXXXXX")
  trap 'umount "$mnt" 2>/dev/null; rmdir "$mnt" 2>/dev/null' EXIT
  ntfs-3g -o big_writes "$img" "$mnt"
  mkdir "$mnt/many"
  awk -v n="$n" -v root="$mnt/many" 'BEGIN {
    pat = "0123456789abcdefghijklmnopqrstuvwxyz"
    while (length(pat) < 600) pat = pat pat
    for (f = 0; f < n; f++) {
      name = sprintf("%s/f%05d.txt", root, f)
      printf "%s", substr(pat, 1 + f % 36, 40 + (f * 7919) % 560) > name
      close(name)
    }
  }'
  umount "$mnt"
  ntfs-3g "$img" "$mnt"
  find "$mnt/many" -type f -delete
  umount "$mnt"
  rmdir "$mnt"
  trap - EXIT
  mv "$img" "$dir/ntfs-folder$n.img"
}

pids=()
for n in "${missing[@]}"; do
  build "$n" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if ((status)); then
  echo "could not build the one-folder volumes (root, /dev/fuse and ntfs-3g are needed)" >&2
  exit 1
fi
echo "$recipe" > "$stamp"
echo "built in $((SECONDS - start)) s" >&2
