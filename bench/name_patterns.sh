#!/usr/bin/env bash
# Choosing members by NAME patterns of 100 KB, the worst cases of a matcher:
#   bench/name_patterns.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build/default) must hold extractor/pairrip and
# bench/make_workload.  For each pattern, RUNS times (default 7), `pairrip
# -q --list` of a pair of 1000 members (bench/make_workload names) with the
# pattern as its one NAME, and as often with no NAME; prints the medians.
# A pattern is read once and each member name matched in time that grows
# with the name's length, not the pattern's: every row should stay within a
# few milliseconds of the one without a NAME.
# The rows' labels are Markdown: their backticks are text.
# shellcheck disable=SC2016
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build/default}" && pwd)"
runs="${2:-7}"
pairrip="$build/extractor/pairrip"
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/pairrip-patterns-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
"$build/bench/make_workload" names "$scratch/W"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# piece repeated count times, by doubling.
repeat() {
  local piece="$1" count="$2" text=""
  while ((count > 0)); do
    if ((count & 1)); then text+=$piece; fi
    piece+=$piece
    count=$((count >> 1))
  done
  printf '%s' "$text"
}

# The median in ms of listing the pair with the arguments given ("" for no
# NAME); a pattern that matches no member ends with exit status 2.
time_list() {
  local i start
  : > "$scratch/times"
  for ((i = 0; i < runs; i++)); do
    start=$(now_ns)
    "$pairrip" -q --list "$scratch/W" "$@" > /dev/null 2>&1 || true
    echo $(( ($(now_ns) - start) / 1000 )) >> "$scratch/times"
  done
  median < "$scratch/times" | awk '{ printf "%.1f", $1 / 1000 }'
}

echo "pairrip $("$pairrip" --version | tail -1 | cut -d' ' -f2): NAME patterns of 102400 bytes" \
     "over 1000 members, $runs runs each, medians"
echo
echo '| pattern | ms |'
echo '|---|---|'
echo "| no NAME | $(time_list) |"
row() { echo "| $1 | $(time_list "$2") |"; }
row '`[` x 102400 (no set closes)' "$(repeat '[' 102400)"
row '`[` x 102399, `]` (one set)' "$(repeat '[' 102399)]"
row '`[!]` x 34133 (negated sets)' "$(repeat '[!]' 34133)"
row '`[a-z]` x 20480 (sets)' "$(repeat '[a-z]' 20480)"
row '`*` x 102400' "$(repeat '*' 102400)"
row '`*a` x 51200' "$(repeat '*a' 51200)"
row '`*[` x 51200' "$(repeat '*[' 51200)"
row '`?` x 102400' "$(repeat '?' 102400)"
row '`*` x 102396, `.DAT` (matches every member)' "$(repeat '*' 102396).DAT"
