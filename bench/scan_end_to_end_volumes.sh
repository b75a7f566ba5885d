#!/usr/bin/env bash
# Builds the large volumes of the end-to-end scan benchmark into DIR, once:
# fat32.img (2 GiB FAT32) and ntfs.img (2 GiB NTFS), each with FILES files in
# 100 folders of which every other one is then deleted.
set -euo pipefail
dir=${1:?usage: scan_end_to_end_volumes.sh DIR [FILES]}
files=${2:-20000}
export PATH="$PATH:/usr/sbin:/sbin"
mkdir -p "$dir"
[[ -f "$dir/done-$files" ]] && exit 0
rm -f "$dir"/done-* "$dir/fat32.img" "$dir/ntfs.img"
src=$(mktemp -d)
trap 'rm -rf "$src"; [[ -n ${mnt:-} ]] && { umount "$mnt" 2>/dev/null || true; rmdir "$mnt"; }' EXIT
for ((d = 0; d < 100; d++)); do
  mkdir -p "$src/dir$d"
  for ((f = d; f < files; f += 100)); do
    head -c $(( (f * 7919) % 20000 + 1 )) /dev/zero | tr '\0' "$(printf '\\%03o' $(( 65 + f % 26 )))" > "$src/dir$d/file$f.dat"
  done
done

truncate -s 2G "$dir/fat32.img"
mkfs.fat -F 32 -s 8 -n BENCH32 "$dir/fat32.img" >/dev/null
mcopy -s -i "$dir/fat32.img" "$src"/dir* ::/
doomed=()
for ((d = 0; d < 100; d++)); do
  for ((f = d; f < files; f += 200)); do doomed+=("::/dir$d/file$f.dat"); done
done
printf '%s\0' "${doomed[@]}" | xargs -0 -n 2000 mdel -i "$dir/fat32.img"

truncate -s 2G "$dir/ntfs.img"
mkntfs -F -Q -q -L bench "$dir/ntfs.img"
mnt=$(mktemp -d)
ntfs-3g "$dir/ntfs.img" "$mnt"
cp -r "$src"/dir* "$mnt"/
for ((d = 0; d < 100; d++)); do
  for ((f = d; f < files; f += 200)); do rm "$mnt/dir$d/file$f.dat"; done
done
sync
umount "$mnt"
rmdir "$mnt"
mnt=
touch "$dir/done-$files"
