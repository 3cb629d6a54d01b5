#!/usr/bin/env bash
# Many pairs under one pairmount against one pairmount per pair, and merged
# pairs against single-pair mounts and mergerfs over them:
#   bench/mount_tree.sh [BUILD_DIR] [RUNS]
# Needs BUILD_DIR/mounter/pairmount and BUILD_DIR/packer/pairpack, root (or
# a user FUSE lets mount), /dev/fuse, fusermount3 and GNU tar; mergerfs
# (Debian: mergerfs) is measured when it is installed.
#
# The tree: 1000 pairs of 100 members of 4 KiB in one folder.  RUNS times
# (default 5), alternating, with every pair file in the page cache: the
# folder mounted by one `pairmount GAMEDIR` (the mount's time, until the
# command returns), then `ls -l` of its pairs and `tar -c` of every member
# through it, and the mount's peak resident memory (VmHWM) once tar is
# done; against 1000 `pairmount` of one pair each, their summed peaks.
#
# The merged view: 10 pairs of 1000 members of 4 KiB, each of names of its
# own (the same 10000 members read every way).  `tar -c` of what
# `pairmount --merge` shows, against `tar -c` of the 10 single-pair mounts
# and of mergerfs over them.
# Prints the medians.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build/default}" && pwd)"
runs="${2:-5}"
pairmount="$build/mounter/pairmount"
pairpack="$build/packer/pairpack"
if [ ! -x "$pairmount" ] || [ ! -w /dev/fuse ] || ! command -v fusermount3 > /dev/null; then
  echo "pairmount: not measured (needs $pairmount, /dev/fuse and fusermount3)"
  exit 0
fi
have_mergerfs=0
if command -v mergerfs > /dev/null; then
  have_mergerfs=1
else
  echo "mergerfs: not measured (Debian: mergerfs)"
fi
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/pairmount-tree-XXXXXX")"
cleanup() {
  for point in $(awk -v s="$scratch/" 'index($5, s) == 1 { print $5 }' /proc/self/mountinfo | sort -r); do
    fusermount3 -u "$point" 2> /dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

. "$top/bench/timing.sh"
ms() { awk -v t="$(median < "$scratch/$1.times")" 'BEGIN { printf "%.0f", t / 1000 }'; }
mib() { awk -v k="$(median < "$scratch/$1.kib")" 'BEGIN { printf "%.1f", k / 1024 }'; }
# The peak resident memory in KiB of the pairmount serving mount point $1.
peak_kib() {
  local pid
  pid=$(pgrep -f -x "$pairmount .* $1" | head -1)
  awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status"
}
tar_of() { tar -cf - -C "$1" . | cat > /dev/null; }

# Members: 4 KiB each, bytes of their own.
mkdir -p "$scratch/members" "$scratch/game" "$scratch/merge"
for ((m = 0; m < 1000; m++)); do
  head -c 4096 /dev/urandom > "$scratch/members/$(printf 'M%04d.DAT' "$m")"
done
(cd "$scratch/members" && for ((p = 0; p < 1000; p++)); do
  "$pairpack" -q "$scratch/game/$(printf 'P%04d' "$p")" $(printf 'M%04d.DAT ' $(seq $((p % 10 * 100)) $((p % 10 * 100 + 99))))
done)
# The merged pairs: members named after their pair.
for ((p = 0; p < 10; p++)); do
  mkdir -p "$scratch/in$p"
  for ((m = 0; m < 1000; m++)); do
    ln -s "$scratch/members/$(printf 'M%04d.DAT' "$m")" "$scratch/in$p/$(printf 'P%dM%04d.DAT' "$p" "$m")"
  done
  (cd "$scratch/in$p" && "$pairpack" -q "$scratch/merge/PATCH$p" ./*.DAT)
done
cat "$scratch"/game/* "$scratch"/merge/* > /dev/null

mkdir -p "$scratch/mnt" "$scratch/each" "$scratch/single" "$scratch/union"
for ((i = 0; i < runs; i++)); do
  # One pairmount of the folder.
  timed tree.mount "$pairmount" -q "$scratch/game" "$scratch/mnt"
  timed tree.ls ls -l "$scratch/mnt" > /dev/null
  timed tree.tar tar_of "$scratch/mnt"
  peak_kib "$scratch/mnt" >> "$scratch/tree.kib"
  fusermount3 -u "$scratch/mnt"
  # One pairmount per pair.
  start=$(now_ns)
  for pair in "$scratch"/game/*.IDX; do
    name=$(basename "$pair" .IDX)
    mkdir -p "$scratch/each/$name"
    "$pairmount" -q "${pair%.IDX}" "$scratch/each/$name"
  done
  echo $((($(now_ns) - start) / 1000)) >> "$scratch/each.mount.times"
  timed each.ls ls -l "$scratch/each" > /dev/null
  timed each.tar tar_of "$scratch/each"
  total=0
  for point in "$scratch"/each/*; do
    total=$((total + $(peak_kib "$point")))
  done
  echo "$total" >> "$scratch/each.kib"
  for point in "$scratch"/each/*; do fusermount3 -u "$point"; done

  # The merged view, against the single-pair mounts and mergerfs over them.
  "$pairmount" -q --merge "$scratch"/merge/PATCH{0..9} "$scratch/mnt" > /dev/null
  timed merged.tar tar_of "$scratch/mnt"
  fusermount3 -u "$scratch/mnt"
  for ((p = 0; p < 10; p++)); do
    mkdir -p "$scratch/single/$p"
    "$pairmount" -q "$scratch/merge/PATCH$p" "$scratch/single/$p"
  done
  timed single.tar tar_of "$scratch/single"
  if [ "$have_mergerfs" = 1 ]; then
    branches=$(for ((p = 9; p >= 0; p--)); do printf '%s:' "$scratch/single/$p"; done)
    mergerfs -o ro,category.search=ff "${branches%:}" "$scratch/union"
    timed mergerfs.tar tar_of "$scratch/union"
    fusermount3 -u "$scratch/union"
  fi
  for ((p = 0; p < 10; p++)); do fusermount3 -u "$scratch/single/$p"; done
done

echo "pairmount $("$pairmount" --version | tail -1 | cut -d' ' -f2), $runs runs each, medians; $(nproc) cores, $(df -T "$scratch" | awk 'NR == 2 { print $2 }') at $scratch"
echo
echo "| 1000 pairs x 100 x 4 KiB | mount ms | ls -l ms | tar ms | peak MiB |"
echo "|---|---|---|---|---|"
echo "| one pairmount of the folder | $(ms tree.mount) | $(ms tree.ls) | $(ms tree.tar) | $(mib tree) |"
echo "| a pairmount per pair (1000) | $(ms each.mount) | $(ms each.ls) | $(ms each.tar) | $(mib each) |"
echo
echo "| 10 pairs x 1000 x 4 KiB, tar | ms | /single |"
echo "|---|---|---|"
single=$(median < "$scratch/single.tar.times")
for peer in merged single mergerfs; do
  [ -f "$scratch/$peer.tar.times" ] || continue
  echo "| $peer | $(ms $peer.tar) | $(awk -v t="$(median < "$scratch/$peer.tar.times")" -v s="$single" 'BEGIN { printf "%.2f", t / s }') |"
done
