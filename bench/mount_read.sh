#!/usr/bin/env bash
# Reading members through pairmount against reading them from the disk and
# through the FUSE mounters of other archive formats:
#   bench/mount_read.sh [BUILD_DIR] [RUNS]
# Needs BUILD_DIR/mounter/pairmount, root (or a user FUSE lets mount),
# /dev/fuse and fusermount3, and GNU tar.  The peers, each measured when it
# is installed (Debian: squashfuse squashfs-tools fuse-zip zip): squashfuse
# of an uncompressed squashfs image (mksquashfs -noI -noD -noF -noX) and
# fuse-zip of a stored zip (zip -0), of the very same member files, which
# the disk's runs read as pairrip extracted them.  archivemount is no peer:
# it reads a tar from its start again for each member, so one `tar -c` of
# the small members through it took minutes.
#
# RUNS times (default 7), alternating between the disk and the mounts, each
# on a fresh mount and with every file it reads from in the page cache:
# `cat` of a 1 GiB member to /dev/null, then once more; `tar -c` of 16384
# members of 4 KiB (through a pipe, as tar reads nothing for /dev/null),
# then once more; `ls -l` of those members, the mount's first look at them.
# Prints the medians and the ratios to the disk's.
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

peers=(disk pairmount)
if command -v squashfuse > /dev/null && command -v mksquashfs > /dev/null; then
  peers+=(squashfuse)
else
  echo "squashfuse: not measured (Debian: squashfuse squashfs-tools)"
fi
if command -v fuse-zip > /dev/null && command -v zip > /dev/null; then
  peers+=(fuse-zip)
else
  echo "fuse-zip: not measured (Debian: fuse-zip zip)"
fi

# Each workload W (huge, small) as a pair W/P, its members W/members, and
# the peers' archives of them, W/P.sqfs and W/P.zip.
for kind in huge small; do
  dir="$scratch/$kind"
  mkdir -p "$dir/members"
  "$build/bench/make_workload" "$kind" "$dir/P"
  (cd "$dir/members" && "$build/extractor/pairrip" -q "$dir/P")
  case " ${peers[*]} " in *" squashfuse "*)
    mksquashfs "$dir/members" "$dir/P.sqfs" -noI -noD -noF -noX -no-xattrs -quiet > /dev/null ;;
  esac
  case " ${peers[*]} " in *" fuse-zip "*)
    (cd "$dir/members" && zip -0 -q -r "$dir/P.zip" .) ;;
  esac
done

cat_member() { cat "$1/HUGE.DAT" > /dev/null; }
tar_members() { tar -cf - -C "$1" . | cat > /dev/null; }
list_members() { ls -l "$1" > /dev/null; }

# Mounts peer's archive of workload kind on $scratch/mnt, its files first
# into the page cache; prints the folder to read (the members' own for the
# disk).
mount_peer() {
  local peer="$1" dir="$scratch/$2"
  case "$peer" in
    disk) tar_members "$dir/members"; echo "$dir/members"; return ;;
    pairmount) cat "$dir/P.IDX" "$dir/P.WAD" > /dev/null; "$pairmount" -q "$dir/P" "$scratch/mnt" ;;
    squashfuse) cat "$dir/P.sqfs" > /dev/null; squashfuse "$dir/P.sqfs" "$scratch/mnt" ;;
    fuse-zip) cat "$dir/P.zip" > /dev/null; fuse-zip -r "$dir/P.zip" "$scratch/mnt" ;;
  esac
  echo "$scratch/mnt"
}
unmount_peer() {
  [ "$1" = disk ] || fusermount3 -u "$scratch/mnt"
}

. "$top/bench/timing.sh"

measures=(read1 read2 tar1 tar2 ls)
for ((i = 0; i < runs; i++)); do
  for peer in "${peers[@]}"; do
    folder=$(mount_peer "$peer" huge)
    timed "$peer.read1" cat_member "$folder"
    timed "$peer.read2" cat_member "$folder"
    unmount_peer "$peer"
    folder=$(mount_peer "$peer" small)
    timed "$peer.tar1" tar_members "$folder"
    timed "$peer.tar2" tar_members "$folder"
    unmount_peer "$peer"
    folder=$(mount_peer "$peer" small)
    timed "$peer.ls" list_members "$folder"
    unmount_peer "$peer"
  done
done

declare -A label=(
  [read1]="1 GiB member, cat"
  [read2]="1 GiB member, cat again"
  [tar1]="16384 x 4 KiB, tar"
  [tar2]="16384 x 4 KiB, tar again"
  [ls]="16384 x 4 KiB, ls -l"
)
echo "pairmount $("$pairmount" --version | tail -1 | cut -d' ' -f2), $runs runs each, medians; $(nproc) cores, $(df -T "$scratch" | awk 'NR == 2 { print $2 }') at $scratch"
echo
header="| measure |"
rule="|---|"
for peer in "${peers[@]}"; do header+=" $peer ms |"; rule+="---|"; done
for peer in "${peers[@]:1}"; do header+=" $peer/disk |"; rule+="---|"; done
echo "$header"
echo "$rule"
for measure in "${measures[@]}"; do
  line="| ${label[$measure]} |"
  disk=$(median < "$scratch/disk.$measure.times")
  for peer in "${peers[@]}"; do
    line+=" $(awk -v t="$(median < "$scratch/$peer.$measure.times")" 'BEGIN { printf "%.1f", t / 1000 }') |"
  done
  for peer in "${peers[@]:1}"; do
    line+=" $(awk -v t="$(median < "$scratch/$peer.$measure.times")" -v d="$disk" 'BEGIN { printf "%.2f", t / d }') |"
  done
  echo "$line"
done
