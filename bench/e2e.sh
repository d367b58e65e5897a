#!/usr/bin/env bash
# End-to-end cost of levelprof against copying its report.
#
#   bench/e2e.sh [BUILD_DIR] [CASES] [RUNS]
#
# BUILD_DIR holds levelprof and bench/deck_gen (default build/bench, made by
# `cmake --preset bench && cmake --build --preset bench`); CASES is the size
# of the big deck (default 2000, 300 sections each); RUNS the number of runs
# of each side (default 5). Files go to $LEVELPROF_BENCH_DIR, or a temporary
# directory removed at the end.
#
# Every comparison alternates its two sides in one run, so that both see the
# same machine load, and reports medians:
#   big deck   levelprof DECK REPORT  against  cat REPORT > COPY
#   console    levelprof DECK con > FILE (device rendering)  against  cat FILE > COPY
#   tiny deck  levelprof TINY REPORT  against  /bin/true TINY REPORT (start-up cost)
# and the peak resident size (/usr/bin/time -v) for decks of 20 and CASES cases.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
cases=${2:-2000}
runs=${3:-5}
tiny_runs=${TINY_RUNS:-201}
levelprof=$(cd "$build" && pwd)/levelprof
deck_gen=$(cd "$build" && pwd)/bench/deck_gen
for exe in "$levelprof" "$deck_gen"; do
  [[ -x $exe ]] || { echo "e2e.sh: $exe missing; build with the bench preset" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "e2e.sh: /usr/bin/time missing (apt-get install time)" >&2; exit 2; }

if [[ -n ${LEVELPROF_BENCH_DIR:-} ]]; then
  work=$LEVELPROF_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

now_us() { echo "${EPOCHREALTIME/./}"; }

# median of the numbers on standard input
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command line under /usr/bin/time -v; prints its wall time in
# microseconds. Standard output goes to the file named by $out.
timed() {
  local start end
  start=$(now_us)
  /usr/bin/time -v -o time.log "$@" > "$out"
  end=$(now_us)
  echo $((end - start))
}

peak_kib() { awk -F': ' '/Maximum resident set size/ { print $2 }' time.log; }

# A report that the timing runs take must be a plain one: every reach
# converged in its first iteration and nothing was rejected.
check_report() {
  if grep -q -e ERROR -e DIFFERENCE "$1"; then
    echo "e2e.sh: $1 holds ERROR or DIFFERENCE lines; the deck does not converge" >&2
    exit 1
  fi
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$deck_gen" "$cases" > big.dat
"$deck_gen" 20 > small.dat
"$deck_gen" 1 12 > tiny.dat
"$levelprof" big.dat big.rep > /dev/null
check_report big.rep
report_bytes=$(stat -c %s big.rep)

# Big deck: levelprof and the copy alternately.
lp_times=() cat_times=()
for ((i = 0; i < runs; ++i)); do
  out=/dev/null lp_times+=("$(timed "$levelprof" big.dat big.rep)")
  out=copy cat_times+=("$(timed cat big.rep)")
done
lp=$(printf '%s\n' "${lp_times[@]}" | median)
cp=$(printf '%s\n' "${cat_times[@]}" | median)

# Console: the report rendered for a device on standard output.
con_times=() con_cat_times=()
for ((i = 0; i < runs; ++i)); do
  out=con.out con_times+=("$(timed "$levelprof" big.dat con)")
  out=copy con_cat_times+=("$(timed cat con.out)")
done
con=$(printf '%s\n' "${con_times[@]}" | median)
con_cp=$(printf '%s\n' "${con_cat_times[@]}" | median)
con_bytes=$(stat -c %s con.out)

# Peak resident size, the same whatever the number of cases.
out=/dev/null timed "$levelprof" small.dat small.rep > /dev/null
rss_small=$(peak_kib)
out=/dev/null timed "$levelprof" big.dat big.rep > /dev/null
rss_big=$(peak_kib)

# Tiny deck: start-up cost beside /bin/true, started the same way.
tiny_times=() true_times=()
for ((i = 0; i < tiny_runs; ++i)); do
  s=$(now_us)
  "$levelprof" tiny.dat tiny.rep > /dev/null
  e=$(now_us)
  tiny_times+=($((e - s)))
  s=$(now_us)
  /bin/true tiny.dat tiny.rep > /dev/null
  e=$(now_us)
  true_times+=($((e - s)))
done
check_report tiny.rep
tiny=$(printf '%s\n' "${tiny_times[@]}" | median)
tru=$(printf '%s\n' "${true_times[@]}" | median)
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

awk -v cases="$cases" -v runs="$runs" -v bytes="$report_bytes" -v lp="$lp" -v cp="$cp" \
  -v con="$con" -v con_cp="$con_cp" -v con_bytes="$con_bytes" \
  -v rss_small="$rss_small" -v rss_big="$rss_big" -v tiny="$tiny" -v tru="$tru" \
  -v tiny_runs="$tiny_runs" 'BEGIN {
  printf "big deck (%d cases of 300 sections), medians of %d alternating runs:\n", cases, runs
  printf "  report           %d bytes (%.1f MB)\n", bytes, bytes / 1e6
  printf "  levelprof        %8.1f ms   %6.1f MB/s\n", lp / 1000, bytes / lp
  printf "  cat report       %8.1f ms   %6.1f MB/s\n", cp / 1000, bytes / cp
  printf "  ratio            %8.2f\n", lp / cp
  printf "console (levelprof DECK con > FILE, device rendering):\n"
  printf "  output           %d bytes\n", con_bytes
  printf "  levelprof        %8.1f ms   %6.1f MB/s\n", con / 1000, con_bytes / con
  printf "  cat output       %8.1f ms\n", con_cp / 1000
  printf "  ratio            %8.2f\n", con / con_cp
  printf "peak resident size:\n"
  printf "  %-16s %8d KiB\n", "20 cases", rss_small
  printf "  %-16s %8d KiB\n", cases " cases", rss_big
  printf "tiny deck (1 case, 12 sections), medians of %d alternating runs:\n", tiny_runs
  printf "  levelprof        %8.2f ms\n", tiny / 1000
  printf "  /bin/true        %8.2f ms\n", tru / 1000
  printf "  ratio            %8.2f\n", tiny / tru
}'
