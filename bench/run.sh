#!/usr/bin/env bash
# A season of decks: levelprof-tools run against levelprof started once per
# deck through xargs, both as many at once as there are processors.
#
#   bench/run.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds levelprof, levelprof-tools and bench/deck_gen (default
# build/bench: `cmake --preset bench && cmake --build --preset bench`); RUNS
# the number of runs of each side (default 7, at least 5). 64 decks of 100
# cases, 300 sections each, seeds 1 to 64. The two sides alternate so that
# both see the same load; medians are reported, and the reports of both
# sides must be the same bytes. Files go to $LEVELPROF_BENCH_DIR, or a
# temporary directory removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
build=$(cd "${1:-$root/build/bench}" && pwd)
runs=${2:-7}
((runs >= 5)) || runs=5
decks=64
levelprof=$build/levelprof
tools=$build/levelprof-tools
deck_gen=$build/bench/deck_gen
for exe in "$levelprof" "$tools" "$deck_gen"; do
  [[ -x $exe ]] || { echo "run.sh: $exe missing; build with the bench preset" >&2; exit 2; }
done
jobs=$(nproc)

work=${LEVELPROF_BENCH_DIR:-}
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
mkdir -p decks by_run by_xargs
for ((k = 1; k <= decks; ++k)); do "$deck_gen" 100 300 "$k" > "decks/deck$k.dat"; done

wall() {
  local t0 t1
  t0=$(now_us)
  "$@" > /dev/null
  t1=$(now_us)
  echo $((t1 - t0))
}
with_tools() { "$tools" run decks -o by_run -j "$jobs"; }
with_xargs() {
  (cd decks && ls deck*.dat | sed 's/\.dat$//' |
    xargs -P "$jobs" -I{} "$levelprof" {}.dat ../by_xargs/{}.rep)
}

tools_times=() xargs_times=()
for ((r = 0; r < runs; ++r)); do
  tools_times+=("$(wall with_tools)")
  xargs_times+=("$(wall with_xargs)")
done
for ((k = 1; k <= decks; ++k)); do
  cmp -s "by_run/deck$k.rep" "by_xargs/deck$k.rep" || { echo "run.sh: deck$k.rep differs" >&2; exit 1; }
done
t=$(printf '%s\n' "${tools_times[@]}" | median)
x=$(printf '%s\n' "${xargs_times[@]}" | median)
bytes=$(cat by_run/deck*.rep | wc -c)
awk -v d="$decks" -v j="$jobs" -v t="$t" -v x="$x" -v b="$bytes" -v n="$runs" 'BEGIN {
  printf "%d decks of 100 cases, %d at once, reports %.1f MB in all, medians of %d runs:\n", d, j, b / 1e6, n
  printf "  levelprof-tools run -j %d  %8.1f ms\n", j, t / 1000
  printf "  xargs -P %d levelprof     %8.1f ms\n", j, x / 1000
  printf "  ratio run / xargs         %8.2f\n", t / x
}'
