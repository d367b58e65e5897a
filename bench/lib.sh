# Shared by the benchmark scripts: a clock and a median.

# Microseconds since the epoch.
now_us() { echo "${EPOCHREALTIME/./}"; }

# The median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Makes $work, the folder a benchmark writes its files in, and enters it:
# $LEVELPROF_BENCH_DIR when set (kept, for a look afterwards), else a
# temporary folder removed when the script ends.
enter_work_dir() {
  if [[ -n ${LEVELPROF_BENCH_DIR:-} ]]; then
    work=$LEVELPROF_BENCH_DIR
    mkdir -p "$work"
  else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
  cd "$work"
}
