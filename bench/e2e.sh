#!/usr/bin/env bash
# End-to-end cost of levelprof against copying its report.
#
#   bench/e2e.sh [BUILD_DIR] [CASES] [RUNS]
#
# BUILD_DIR holds levelprof and bench/deck_gen (default build/bench, made by
# `cmake --preset bench && cmake --build --preset bench`); CASES is the size
# of the big deck (default 2000, 300 sections each); RUNS the number of runs
# of each side (default 5, at least 5). Files go to $LEVELPROF_BENCH_DIR, or
# a temporary directory removed at the end.
#
# Every comparison alternates its two sides in one run, so that both see the
# same machine load, and reports medians:
#   big deck, pinned  taskset -c 0 levelprof DECK REPORT  against  taskset -c 0 cat REPORT > COPY
#   big deck          levelprof DECK REPORT  against  cat REPORT > COPY
#   console           levelprof DECK con > FILE (device rendering)  against  cat FILE > COPY
#   many decks        64 decks of 100 cases through xargs -P $(nproc), levelprof
#                     against copying the same 64 reports the same way
#   tiny deck         levelprof TINY REPORT  against  /bin/true TINY REPORT (start-up cost)
# then the peak resident size (/usr/bin/time -v) for decks of 20 and CASES
# cases, and, when valgrind is installed, the instructions per rendered
# numeric field and per deck REAL field of a 100-case deck (callgrind,
# independent of the machine's load; LEVELPROF_BENCH_CALLGRIND=0 skips them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
build=${1:-$root/build/bench}
cases=${2:-2000}
runs=${3:-5}
((runs >= 5)) || runs=5
tiny_runs=${TINY_RUNS:-201}
many=64
levelprof=$(cd "$build" && pwd)/levelprof
deck_gen=$(cd "$build" && pwd)/bench/deck_gen
for exe in "$levelprof" "$deck_gen"; do
  [[ -x $exe ]] || { echo "e2e.sh: $exe missing; build with the bench preset" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "e2e.sh: /usr/bin/time missing (apt-get install time)" >&2; exit 2; }
command -v taskset >/dev/null || { echo "e2e.sh: taskset missing (util-linux)" >&2; exit 2; }

enter_work_dir

# Runs a command line under /usr/bin/time -v; prints its wall time in
# microseconds. Standard output goes to the file named by $out.
timed() {
  local start end
  start=$(now_us)
  /usr/bin/time -v -o time.log "$@" > "$out"
  end=$(now_us)
  echo $((end - start))
}

# Wall time in microseconds of a command line, its output discarded.
wall() {
  local start end
  start=$(now_us)
  "$@" > /dev/null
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

echo "machine: $(nproc) CPUs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$deck_gen" "$cases" > big.dat
"$deck_gen" 20 > small.dat
"$deck_gen" 100 > hundred.dat
"$deck_gen" 1 12 > tiny.dat
mkdir -p many
for ((k = 1; k <= many; ++k)); do "$deck_gen" 100 300 "$k" > "many/deck$k.dat"; done
"$levelprof" big.dat big.rep > /dev/null
check_report big.rep
report_bytes=$(stat -c %s big.rep)

# Big deck, on one CPU and then on any: levelprof and the copy alternately.
big() {  # prefix...
  lp_times=() cat_times=()
  for ((i = 0; i < runs; ++i)); do
    out=/dev/null lp_times+=("$(timed "$@" "$levelprof" big.dat big.rep)")
    out=copy cat_times+=("$(timed "$@" cat big.rep)")
  done
  echo "$(printf '%s\n' "${lp_times[@]}" | median) $(printf '%s\n' "${cat_times[@]}" | median)"
}
read -r pin_lp pin_cp < <(big taskset -c 0)
read -r lp cp < <(big env)

# Console: the report rendered for a device on standard output.
con_times=() con_cat_times=()
for ((i = 0; i < runs; ++i)); do
  out=con.out con_times+=("$(timed "$levelprof" big.dat con)")
  out=copy con_cat_times+=("$(timed cat con.out)")
done
con=$(printf '%s\n' "${con_times[@]}" | median)
con_cp=$(printf '%s\n' "${con_cat_times[@]}" | median)
con_bytes=$(stat -c %s con.out)

# Many decks at once: as many runs as CPUs, against as many copies.
printf '#!/bin/sh\nexec "%s" "$1" "$1.rep" > /dev/null\n' "$levelprof" > many/run_one
printf '#!/bin/sh\nexec cat "$1.rep" > "$1.copy"\n' > many/copy_one
chmod +x many/run_one many/copy_one
all_decks() { (cd many && ls deck*.dat | xargs -P "$(nproc)" -n 1 "$1"); }
all_decks ./run_one
many_lp_times=() many_cp_times=()
for ((i = 0; i < runs; ++i)); do
  many_lp_times+=("$(wall all_decks ./run_one)")
  many_cp_times+=("$(wall all_decks ./copy_one)")
done
many_lp=$(printf '%s\n' "${many_lp_times[@]}" | median)
many_cp=$(printf '%s\n' "${many_cp_times[@]}" | median)
many_bytes=$(cat many/deck*.dat.rep | wc -c)

# Peak resident size, the same whatever the number of cases.
out=/dev/null timed "$levelprof" small.dat small.rep > /dev/null
rss_small=$(peak_kib)
out=/dev/null timed "$levelprof" big.dat big.rep > /dev/null
rss_big=$(peak_kib)

# Tiny deck: start-up cost beside /bin/true, started the same way.
tiny_times=() true_times=()
for ((i = 0; i < tiny_runs; ++i)); do
  tiny_times+=("$(wall "$levelprof" tiny.dat tiny.rep)")
  true_times+=("$(wall /bin/true tiny.dat tiny.rep)")
done
check_report tiny.rep
tiny=$(printf '%s\n' "${tiny_times[@]}" | median)
tru=$(printf '%s\n' "${true_times[@]}" | median)
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

awk -v cases="$cases" -v runs="$runs" -v bytes="$report_bytes" -v lp="$lp" -v cp="$cp" \
  -v pin_lp="$pin_lp" -v pin_cp="$pin_cp" \
  -v con="$con" -v con_cp="$con_cp" -v con_bytes="$con_bytes" \
  -v many="$many" -v many_lp="$many_lp" -v many_cp="$many_cp" -v many_bytes="$many_bytes" \
  -v rss_small="$rss_small" -v rss_big="$rss_big" -v tiny="$tiny" -v tru="$tru" \
  -v tiny_runs="$tiny_runs" 'BEGIN {
  printf "big deck (%d cases of 300 sections, report %d bytes, %.1f MB), medians of %d alternating runs:\n", cases, bytes, bytes / 1e6, runs
  printf "  pinned (taskset -c 0)  levelprof %8.1f ms  cat %8.1f ms  ratio %5.2f\n", pin_lp / 1000, pin_cp / 1000, pin_lp / pin_cp
  printf "  unpinned               levelprof %8.1f ms  cat %8.1f ms  ratio %5.2f\n", lp / 1000, cp / 1000, lp / cp
  printf "  console (con > FILE, %d bytes)  levelprof %8.1f ms  cat %8.1f ms  ratio %5.2f\n", con_bytes, con / 1000, con_cp / 1000, con / con_cp
  printf "%d decks of 100 cases through xargs -P, reports %.1f MB in all:\n", many, many_bytes / 1e6
  printf "  levelprof %8.1f ms  copies %8.1f ms  ratio %5.2f\n", many_lp / 1000, many_cp / 1000, many_lp / many_cp
  printf "peak resident size:  20 cases %d KiB, %d cases %d KiB\n", rss_small, cases, rss_big
  printf "tiny deck (1 case, 12 sections), medians of %d alternating runs:\n", tiny_runs
  printf "  levelprof %6.2f ms  /bin/true %6.2f ms  ratio %5.2f\n", tiny / 1000, tru / 1000, tiny / tru
}'

# Instructions, counted by callgrind on the 100-case deck: those spent in
# the report's blocks per numeric field they render (REAL fields and the I
# field of each K line), and those spent reading the deck's records per REAL
# field of the deck.
if [[ ${LEVELPROF_BENCH_CALLGRIND:-1} != 0 ]] && command -v valgrind >/dev/null; then
  "$levelprof" hundred.dat hundred.rep > /dev/null
  fields=$(awk '
    $0 ~ /CASE =|NUMBER OF REGION|N =/ { next }
    { line = $0
      while (match(line, /-?[0-9]*\.[0-9]+(E[-+][0-9][0-9])?/)) { n++; line = substr(line, RSTART + RLENGTH) }
      if ($0 ~ /^          K\(/) n++ }
    END { print n }' hundred.rep)
  # Deck REAL fields: per case 3N section values, 3 per grain point and 2
  # per boundary.
  deck_reals=$(awk '
    NR <= 2 { next }
    state == 0 { state = 1; next }                          # case title
    state == 1 { n = $1; nd = $2; ne = $3; reals += 3 * n + 3 * nd + 2 * ne
                 skip = 3 * int((n + 9) / 10) + nd + ne; state = 2; next }
    state == 2 { if (--skip == 0) state = 0 }
    END { print reals }' hundred.dat)
  count_ir() {  # toggle pattern
    valgrind --tool=callgrind --callgrind-out-file=callgrind.out --toggle-collect="$1" \
      "$levelprof" hundred.dat hundred.x > /dev/null 2> callgrind.log
    awk '/refs:/ { gsub(",", "", $NF); print $NF }' callgrind.log
  }
  report_ir=$(count_ir 'levelprof::report::*')
  deck_ir=$(count_ir 'levelprof::deck::*')
  awk -v f="$fields" -v r="$report_ir" -v d="$deck_reals" -v di="$deck_ir" 'BEGIN {
    printf "callgrind, 100 cases:\n"
    printf "  report blocks  %d instructions for %d numeric fields: %.1f per field\n", r, f, r / f
    printf "  deck records   %d instructions for %d REAL fields:    %.1f per field\n", di, d, di / d
  }'
else
  echo "callgrind: skipped (LEVELPROF_BENCH_CALLGRIND=0 or no valgrind)"
fi
