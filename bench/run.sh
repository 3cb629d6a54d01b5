#!/usr/bin/env bash
# Benchmarks pairrip against the floor, GNU tar and cp on the same bytes:
#   bench/run.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build/default) must hold extractor/pairrip,
# bench/make_workload and bench/floor_extract (cmake --preset default &&
# cmake --build --preset default).  PAIRRIP_OPTIONS (words) go to each
# timed pairrip, as PAIRRIP_OPTIONS=--threads=8 does to choose its threads;
# BENCH_COPIES_ONLY=1 stops after workloads 1 to 3 (the copies).
# Each workload is made in a scratch folder (under $TMPDIR, else /var/tmp) as an
# IDX/WAD pair and as a tar of the very same member files.  Then, RUNS times
# (default 7) and alternating, each of these extracts into an empty folder:
#   pairrip  the pair;   floor  the pair, as floor_extract does (the least an
#   extractor must do);   tar -xf  the tar;   cp  the whole data file.
# It prints the medians, the ratios pairrip/floor, pairrip/tar and pairrip/cp,
# and the peak resident memory of each command (GNU time).  Dirty pages are
# flushed before each timed run, outside the timing.  Then bench/mount_read.sh,
# bench/mount_tree.sh, bench/name_patterns.sh, bench/manifest.sh and
# bench/each_pair.sh.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build/default}" && pwd)"
runs="${2:-7}"
pairrip="$build/extractor/pairrip"
make_workload="$build/bench/make_workload"
floor="$build/bench/floor_extract"
read -r -a options <<< "${PAIRRIP_OPTIONS:-}"
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/pairrip-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

now_ns() { date +%s%N; }

# Runs the named command once in a fresh empty folder $scratch/out.
run_one() {
  local name="$1" dir="$2"
  rm -rf "$scratch/out" && mkdir "$scratch/out"
  case "$name" in
    pairrip) (cd "$scratch/out" && "$pairrip" "${options[@]}" "$dir/W" > /dev/null) ;;
    floor) (cd "$scratch/out" && "$floor" "$dir/W") ;;
    tar) tar -xf "$dir/W.tar" -C "$scratch/out" ;;
    cp) cp "$dir/W.WAD" "$scratch/out/" ;;
  esac
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident memory in KiB of one run.
peak_kib() {
  local name="$1" dir="$2" log="$scratch/time.log"
  rm -rf "$scratch/out" && mkdir "$scratch/out"
  case "$name" in
    pairrip) (cd "$scratch/out" && /usr/bin/time -f %M -o "$log" "$pairrip" "${options[@]}" "$dir/W" > /dev/null) ;;
    floor) (cd "$scratch/out" && /usr/bin/time -f %M -o "$log" "$floor" "$dir/W") ;;
    tar) /usr/bin/time -f %M -o "$log" tar -xf "$dir/W.tar" -C "$scratch/out" ;;
    cp) /usr/bin/time -f %M -o "$log" cp "$dir/W.WAD" "$scratch/out/" ;;
  esac
  tail -1 "$log"
}

declare -A ms
prepare_and_time() {
  local label="$1" kind="$2" dir="$scratch/$1"
  mkdir -p "$dir/members"
  "$make_workload" "$kind" "$dir/W"
  (cd "$dir/members" && "$pairrip" "$dir/W" > /dev/null) || true
  tar -cf "$dir/W.tar" -C "$dir/members" .
  rm -rf "$dir/members"
  local name i start
  local names=(pairrip floor tar cp)
  for name in "${names[@]}"; do : > "$dir/$name.times"; done
  for ((i = 0; i < runs; i++)); do
    for name in "${names[@]}"; do
      rm -rf "$scratch/out"; sync
      start=$(now_ns)
      run_one "$name" "$dir"
      echo $(( ($(now_ns) - start) / 1000 )) >> "$dir/$name.times"
    done
  done
  local p f t c
  p=$(median < "$dir/pairrip.times"); f=$(median < "$dir/floor.times")
  t=$(median < "$dir/tar.times"); c=$(median < "$dir/cp.times")
  ms[$label]=$p
  awk -v label="$label" -v p="$p" -v f="$f" -v t="$t" -v c="$c" \
      -v rp="$(peak_kib pairrip "$dir")" -v rf="$(peak_kib floor "$dir")" \
      -v rt="$(peak_kib tar "$dir")" -v rc="$(peak_kib cp "$dir")" 'BEGIN {
    printf "| %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %d / %d / %d / %d |\n",
           label, p / 1000, f / 1000, t / 1000, c / 1000, p / f, p / t, p / c, rp, rf, rt, rc }'
  rm -rf "$dir" "$scratch/out"
}

echo "pairrip $("$pairrip" --version | tail -1 | cut -d' ' -f2) ${options[*]}, $runs runs each, medians;" \
     "$(nproc) cores, $(df -hT "$scratch" | awk 'NR == 2 { print $2 }') at $scratch"
echo
echo '| workload | pairrip ms | floor ms | tar ms | cp ms | pairrip/floor | pairrip/tar | pairrip/cp | peak RSS KiB pairrip / floor / tar / cp |'
echo '|---|---|---|---|---|---|---|---|---|'
prepare_and_time "1: 16384 x 4 KiB" small
prepare_and_time "2: 256 x 4 MiB" medium
prepare_and_time "2: 4 x 256 MiB" large
prepare_and_time "3: 1 x 1 GiB" huge
[ -n "${BENCH_COPIES_ONLY:-}" ] && exit 0
prepare_and_time "4: 200000 records" index:200000
prepare_and_time "4: 2000000 records" index:2000000
echo
awk -v a="${ms[4: 200000 records]}" -v b="${ms[4: 2000000 records]}" 'BEGIN {
  printf "workload 4, 2000000 against 200000 records: pairrip takes %.2f times as long (10.00 is linear)\n", b / a }'
echo
# Reading a member through pairmount, where it is built and may mount.
"$top/bench/mount_read.sh" "$build" "$runs"
echo
# Many pairs under one pairmount, and merged pairs.
"$top/bench/mount_tree.sh" "$build" "$runs"
echo
# Choosing members by NAME patterns of 100 KB.
"$top/bench/name_patterns.sh" "$build" "$runs"
echo
# What the checksums of a manifest cost.
"$top/bench/manifest.sh" "$build" "$runs"
echo
# Many pairs at once: --each against one pairrip per pair in parallel.
"$top/bench/each_pair.sh" "$build" "$runs"
