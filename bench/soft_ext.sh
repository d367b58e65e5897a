#!/usr/bin/env bash
# Cost of the integer-only REAL arithmetic: the big deck through a hardware
# build and a LEVELPROF_SOFT_EXT=ON build, alternately, medians of RUNS.
#
#   bench/soft_ext.sh [HARD_BUILD] [SOFT_BUILD] [CASES] [RUNS]
#
# Defaults: build/bench (cmake --preset bench), build/bench-soft (the same
# with -DLEVELPROF_SOFT_EXT=ON), 2000 cases of 300 sections, 7 runs. Both
# reports must be identical, byte for byte. Wall time and CPU time (user +
# system, in the 10 ms steps /usr/bin/time gives) are both reported. With
# PIN_CPU=N both run on that one processor (taskset); on a shared machine
# that is the steadier figure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
hard=$(cd "${1:-$root/build/bench}" && pwd)
soft=$(cd "${2:-$root/build/bench-soft}" && pwd)
cases=${3:-2000}
runs=${4:-7}
for exe in "$hard/levelprof" "$soft/levelprof" "$hard/bench/deck_gen" /usr/bin/time; do
  [[ -x $exe ]] || { echo "soft_ext.sh: $exe missing" >&2; exit 2; }
done

pin=()
[[ -n ${PIN_CPU:-} ]] && pin=(taskset -c "$PIN_CPU")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Prints "wall_us cpu_us" for one run.
timed() {
  local start end
  start=$(now_us)
  /usr/bin/time -f '%U %S' -o cpu.log "${pin[@]}" "$1" big.dat "$2" > /dev/null
  end=$(now_us)
  echo "$((end - start)) $(awk '{ printf "%d", ($1 + $2) * 1e6 }' cpu.log)"
}

"$hard/bench/deck_gen" "$cases" > big.dat
"$hard/levelprof" big.dat hard.rep > /dev/null
"$soft/levelprof" big.dat soft.rep > /dev/null
cmp hard.rep soft.rep || { echo "soft_ext.sh: the two reports differ" >&2; exit 1; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
hard_times=() soft_times=()
for ((i = 0; i < runs; ++i)); do
  hard_times+=("$(timed "$hard/levelprof" hard.rep)")
  soft_times+=("$(timed "$soft/levelprof" soft.rep)")
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
h=$(printf '%s\n' "${hard_times[@]}" | cut -d' ' -f1 | median)
s=$(printf '%s\n' "${soft_times[@]}" | cut -d' ' -f1 | median)
hc=$(printf '%s\n' "${hard_times[@]}" | cut -d' ' -f2 | median)
sc=$(printf '%s\n' "${soft_times[@]}" | cut -d' ' -f2 | median)
awk -v cases="$cases" -v runs="$runs" -v h="$h" -v s="$s" -v hc="$hc" -v sc="$sc" \
  -v bytes="$(stat -c %s hard.rep)" -v pinned="${PIN_CPU:+ on CPU $PIN_CPU}" 'BEGIN {
  printf "big deck (%d cases of 300 sections, report %.1f MB, identical), medians of %d alternating runs%s:\n", cases, bytes / 1e6, runs, pinned
  printf "                            wall        cpu\n"
  printf "  hardware long double  %8.1f ms %8.1f ms\n", h / 1000, hc / 1000
  printf "  software type         %8.1f ms %8.1f ms\n", s / 1000, sc / 1000
  printf "  ratio                 %8.2f    %8.2f\n", s / h, sc / hc
}'
