# The benchmark scripts' clock and medians, sourced by them after they set
# $scratch.

now_ns() { date +%s%N; }
# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Runs the command and appends its time in microseconds to $scratch/$1.times.
timed() {
  local name="$1" start
  shift
  start=$(now_ns)
  "$@"
  echo $((($(now_ns) - start) / 1000)) >> "$scratch/$name.times"
}
