#!/usr/bin/env bash
# Reading a 1 GiB member through pairmount against reading the data file:
#   bench/mount_read.sh [BUILD_DIR] [RUNS]
# Needs BUILD_DIR/mounter/pairmount, root (or a user FUSE lets mount) and
# /dev/fuse.  RUNS times (default 7), alternating, `cat` of the member in
# the mounted folder and `cat` of the data file itself, both to /dev/null
# and both from the page cache; prints the medians and their ratio.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build/default}" && pwd)"
runs="${2:-7}"
pairmount="$build/mounter/pairmount"
if [ ! -x "$pairmount" ] || [ ! -w /dev/fuse ] || ! command -v fusermount3 > /dev/null; then
  echo "pairmount: not measured (needs $pairmount, /dev/fuse and fusermount3)"
  exit 0
fi
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/pairmount-bench-XXXXXX")"
cleanup() {
  fusermount3 -u "$scratch/mnt" 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/mnt"
"$build/bench/make_workload" huge "$scratch/W"
"$pairmount" -q "$scratch/W" "$scratch/mnt"
cat "$scratch/W.WAD" > /dev/null # into the page cache
now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: > "$scratch/mount.times"
: > "$scratch/file.times"
for ((i = 0; i < runs; i++)); do
  start=$(now_ns); cat "$scratch/mnt/HUGE.DAT" > /dev/null
  echo $(( ($(now_ns) - start) / 1000 )) >> "$scratch/mount.times"
  start=$(now_ns); cat "$scratch/W.WAD" > /dev/null
  echo $(( ($(now_ns) - start) / 1000 )) >> "$scratch/file.times"
done
awk -v m="$(median < "$scratch/mount.times")" -v f="$(median < "$scratch/file.times")" 'BEGIN {
  printf "pairmount: cat of a 1 GiB member through the mount %.1f ms, cat of the data file %.1f ms: %.2f times as long\n",
         m / 1000, f / 1000, m / f }'
