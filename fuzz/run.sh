#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its committed seed corpus:
#   fuzz/run.sh BUILD_DIR [SECONDS]
# New inputs go to a scratch corpus, findings to a scratch folder; any crash,
# leak or broken invariant ends the script with a failure.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-60}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

for target in analysis extract manifest journal; do
  mkdir -p "$scratch/$target/corpus" "$scratch/$target/findings"
  echo "== fuzz_$target for ${seconds}s"
  status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$scratch/$target/findings/" \
    "$scratch/$target/corpus" "$top/fuzz/corpus/$target" > "$scratch/$target/log" 2>&1 \
    || status=$?
  grep -E "^(Done|stat::number_of_executed_units)|INFO: seed corpus" "$scratch/$target/log" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target failed with status $status:"
    tail -60 "$scratch/$target/log"
    exit 1
  fi
done
