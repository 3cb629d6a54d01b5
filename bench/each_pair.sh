#!/usr/bin/env bash
# Many pairs at once: pairrip --each against one pairrip per pair run in
# parallel:
#   bench/each_pair.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build/default) must hold extractor/pairrip and
# bench/make_workload.  Makes 100 pairs of 256 members of 4 KiB in a
# scratch folder (under $TMPDIR, else /var/tmp); then, RUNS times (default
# 7) and alternating, extracts all of them into an empty folder, each pair
# into a folder of its name: `pairrip -q --each -C out game`, and `xargs -P`
# with the processor count running `pairrip -q -C out/NAME game/NAME` for
# each pair.  Dirty pages are flushed before each timed run, outside the
# timing.  PAIRRIP_OPTIONS (words) go to every pairrip, as
# PAIRRIP_OPTIONS=--threads=15 does to choose the pairs --each runs at once.
# Prints the medians and their ratio.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build/default}" && pwd)"
runs="${2:-7}"
pairrip="$build/extractor/pairrip"
pairs=100
read -r -a options <<< "${PAIRRIP_OPTIONS:-}"
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/pairrip-each-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/game"
names=()
for ((i = 0; i < pairs; i++)); do
  names+=("$(printf 'P%03d' "$i")")
  "$build/bench/make_workload" sized:256:4 "$scratch/game/${names[i]}"
done

. "$top/bench/timing.sh"

run_one() {
  case "$1" in
    each) "$pairrip" -q "${options[@]}" --each -C "$scratch/out" "$scratch/game" ;;
    xargs) printf '%s\n' "${names[@]}" |
             xargs -P "$(nproc)" -I{} "$pairrip" -q "${options[@]}" -C "$scratch/out/{}" \
               "$scratch/game/{}" ;;
  esac
}

: > "$scratch/each.times"
: > "$scratch/xargs.times"
for ((r = 0; r < runs; r++)); do
  for name in each xargs; do
    rm -rf "$scratch/out" && mkdir "$scratch/out" && sync
    start=$(now_ns)
    run_one "$name"
    echo $(( ($(now_ns) - start) / 1000 )) >> "$scratch/$name.times"
    [ "$(find "$scratch/out" -type f | wc -l)" = $((pairs * 256)) ]
  done
done
each_ms=$(median < "$scratch/each.times" | awk '{ printf "%.1f", $1 / 1000 }')
xargs_ms=$(median < "$scratch/xargs.times" | awk '{ printf "%.1f", $1 / 1000 }')
echo "pairrip $("$pairrip" --version | tail -1 | cut -d' ' -f2): $pairs pairs of 256 x 4 KiB," \
     "$runs runs each, alternating, medians; $(nproc) processors"
echo
echo '| command | ms |'
echo '|---|---|'
echo "| pairrip --each | $each_ms |"
echo "| xargs -P $(nproc) pairrip, one per pair | $xargs_ms |"
awk -v a="$each_ms" -v b="$xargs_ms" 'BEGIN { printf "\n--each takes %.2f times as long\n", a / b }'
