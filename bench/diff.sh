#!/usr/bin/env bash
# levelprof-tools diff on two long reports against cmp on the same files.
#
#   bench/diff.sh [BUILD_DIR] [CASES] [RUNS]
#
# BUILD_DIR holds levelprof, levelprof-tools and bench/deck_gen (default
# build/bench, made by `cmake --preset bench && cmake --build --preset bench`);
# CASES is the size of the deck (default 2000 cases of 300 sections, a report
# of about 97 MB); RUNS the number of runs of each side (default 5, at least
# 5). Files go to $LEVELPROF_BENCH_DIR, or a temporary directory removed at
# the end.
#
# Every comparison alternates its two sides in one run, so that both see the
# same machine load, and reports medians, their ratio and the peak resident
# size of diff (/usr/bin/time -v):
#   copy     diff REPORT COPY     against  cmp REPORT COPY
#   console  diff REPORT CONSOLE  against  cmp REPORT COPY
#            (CONSOLE is levelprof DECK con: the device form and the stop
#            line; cmp cannot tell it is the same report, so it reads the
#            copy, a file of nearly the same size)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
build=${1:-$root/build/bench}
cases=${2:-2000}
runs=${3:-5}
((runs >= 5)) || runs=5
levelprof=$(cd "$build" && pwd)/levelprof
tools=$(cd "$build" && pwd)/levelprof-tools
deck_gen=$(cd "$build" && pwd)/bench/deck_gen
for exe in "$levelprof" "$tools" "$deck_gen"; do
  [[ -x $exe ]] || { echo "diff.sh: $exe missing; build with the bench preset" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "diff.sh: /usr/bin/time missing (apt-get install time)" >&2; exit 2; }

enter_work_dir

# Wall time in microseconds of a command line under /usr/bin/time -v, its
# standard output discarded; the status must be 0.
timed() {
  local start end
  start=$(now_us)
  /usr/bin/time -v -o time.log "$@" > /dev/null
  end=$(now_us)
  echo $((end - start))
}

peak_kib() { awk -F': ' '/Maximum resident set size/ { print $2 }' time.log; }

echo "machine: $(nproc) CPUs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$deck_gen" "$cases" > big.dat
"$levelprof" big.dat report.rep > /dev/null
"$levelprof" big.dat con > console.rep
cp report.rep copy.rep
for other in copy.rep console.rep; do
  if ! "$tools" diff report.rep "$other" > check.out; then
    echo "diff.sh: report.rep and $other do not compare identical:" >&2
    head -5 check.out >&2
    exit 1
  fi
done
fields=$(sed -n 's/^identical: \([0-9]*\) fields compared$/\1/p' check.out)

# One comparison: diff of report.rep and $1 alternately with cmp of the copy.
side_by_side() {  # other
  local diff_times=() cmp_times=() rss=0 kib
  for ((i = 0; i < runs; ++i)); do
    diff_times+=("$(timed "$tools" diff report.rep "$1")")
    kib=$(peak_kib)
    ((kib > rss)) && rss=$kib
    cmp_times+=("$(timed cmp report.rep copy.rep)")
  done
  echo "$(printf '%s\n' "${diff_times[@]}" | median) $(printf '%s\n' "${cmp_times[@]}" | median) $rss"
}
read -r copy_diff copy_cmp copy_rss < <(side_by_side copy.rep)
read -r con_diff con_cmp con_rss < <(side_by_side console.rep)
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

awk -v cases="$cases" -v runs="$runs" -v bytes="$(stat -c %s report.rep)" \
  -v con_bytes="$(stat -c %s console.rep)" -v fields="$fields" \
  -v copy_diff="$copy_diff" -v copy_cmp="$copy_cmp" -v copy_rss="$copy_rss" \
  -v con_diff="$con_diff" -v con_cmp="$con_cmp" -v con_rss="$con_rss" 'BEGIN {
  printf "report of %d cases of 300 sections: %d bytes (%.1f MB), %d fields; console form %d bytes\n", cases, bytes, bytes / 1e6, fields, con_bytes
  printf "medians of %d alternating runs:\n", runs
  printf "  diff against a copy          %8.1f ms  cmp %8.1f ms  ratio %5.2f  peak resident %d KiB\n", copy_diff / 1000, copy_cmp / 1000, copy_diff / copy_cmp, copy_rss
  printf "  diff against the console form %7.1f ms  cmp %8.1f ms  ratio %5.2f  peak resident %d KiB\n", con_diff / 1000, con_cmp / 1000, con_diff / con_cmp, con_rss
}'
