#!/usr/bin/env bash
# What the checksums cost: an extraction with a manifest against a plain one.
#   bench/manifest.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build/default) must hold extractor/pairrip and
# bench/make_workload.  For each workload, RUNS times (default 7) and
# alternating, each into an empty folder with dirty pages flushed before
# (outside the timing): `pairrip W`, `pairrip --manifest=M W`, and
# `pairrip -q --list --hash W` (the checksums of the members alone, nothing
# written); and `sha1sum` of the data file, one SHA-1 of all its bytes on
# one processor, the least the manifest's SHA-1 of the data file takes.
# Prints the medians, the ratio manifest/plain and the peak resident
# memory of each (GNU time).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build/default}" && pwd)"
runs="${2:-7}"
pairrip="$build/extractor/pairrip"
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/pairrip-manifest-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

. "$top/bench/timing.sh"

# Runs the named command once in a fresh empty folder $scratch/out, under
# the command prefix given after the name (for GNU time).
run_one() {
  local name="$1"
  shift
  rm -rf "$scratch/out" && mkdir "$scratch/out"
  case "$name" in
    plain) (cd "$scratch/out" && "$@" "$pairrip" ../W > /dev/null) ;;
    manifest) (cd "$scratch/out" && "$@" "$pairrip" --manifest=M ../W > /dev/null) ;;
    list) (cd "$scratch/out" && "$@" "$pairrip" -q --list --hash ../W > /dev/null) ;;
    sha1sum) "$@" sha1sum "$scratch/W.WAD" > /dev/null ;;
  esac
}

measure() {
  local label="$1" kind="$2" name i start
  local names=(plain manifest list sha1sum)
  "$build/bench/make_workload" "$kind" "$scratch/W"
  for name in "${names[@]}"; do : > "$scratch/$name.times"; done
  for ((i = 0; i < runs; i++)); do
    for name in "${names[@]}"; do
      rm -rf "$scratch/out"; sync
      start=$(now_ns)
      run_one "$name"
      echo $(( ($(now_ns) - start) / 1000 )) >> "$scratch/$name.times"
    done
  done
  local -A peak
  for name in "${names[@]}"; do
    run_one "$name" /usr/bin/time -f %M -o "$scratch/time.log"
    peak[$name]=$(tail -1 "$scratch/time.log")
  done
  awk -v label="$label" -v p="$(median < "$scratch/plain.times")" \
      -v m="$(median < "$scratch/manifest.times")" -v l="$(median < "$scratch/list.times")" \
      -v s="$(median < "$scratch/sha1sum.times")" -v rp="${peak[plain]}" -v rm="${peak[manifest]}" \
      -v rl="${peak[list]}" -v rs="${peak[sha1sum]}" 'BEGIN {
    printf "| %s | %.1f | %.1f | %.1f | %.1f | %.2f | %d / %d / %d / %d |\n",
           label, p / 1000, m / 1000, l / 1000, s / 1000, m / p, rp, rm, rl, rs }'
  rm -rf "$scratch/W.IDX" "$scratch/W.WAD" "$scratch/out"
}

echo "pairrip $("$pairrip" --version | tail -1 | cut -d' ' -f2): manifests, $runs runs each, medians;" \
     "$(nproc) cores, $(df -hT "$scratch" | awk 'NR == 2 { print $2 }') at $scratch"
echo
echo '| workload | plain ms | --manifest ms | --list --hash ms | sha1sum ms | manifest/plain | peak RSS KiB plain / manifest / list / sha1sum |'
echo '|---|---|---|---|---|---|---|'
measure "1: 16384 x 4 KiB" small
measure "2: 4 x 256 MiB" large
measure "3: 1 x 1 GiB" huge
