#!/usr/bin/env bash
# CPU time of the tools against levelprof's own run of the same deck: a deck
# of CASES cases of 300 sections (default 2000), every command run RUNS
# times (default 7), all taking turns run by run so that they see the same
# machine load; medians of user + system time, and each command's ratio to
# levelprof DECK REPORT. import reads what export --inputs wrote, as CSV and
# as JSON, and its peak resident size is shown too.
#
#   bench/tools_speed.sh [BUILD_DIR] [CASES] [RUNS] [OTHER_BUILD_DIR]
#
# BUILD_DIR holds levelprof, levelprof-tools and bench/deck_gen (default
# build/bench: `cmake --preset bench && cmake --build --preset bench`). With
# OTHER_BUILD_DIR, its levelprof-tools runs each command too, in the same
# turns (an old build against a new one), and its levelprof's report must be
# the same bytes. Files go to $LEVELPROF_BENCH_DIR, or a temporary directory
# removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
build=$(cd "${1:-$root/build/bench}" && pwd)
cases=${2:-2000}
runs=${3:-7}
other=${4:+$(cd "$4" && pwd)}
deck_gen=$build/bench/deck_gen
for exe in "$build/levelprof" "$build/levelprof-tools" "$deck_gen" ${other:+"$other/levelprof-tools"}; do
  [[ -x $exe ]] || { echo "tools_speed.sh: $exe missing; build with the bench preset" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "tools_speed.sh: /usr/bin/time missing (apt-get install time)" >&2; exit 2; }

enter_work_dir
"$deck_gen" "$cases" > deck.dat
"$build/levelprof-tools" export --inputs deck.dat > inputs.csv
"$build/levelprof-tools" export --inputs --format json deck.dat > inputs.json

sides=(new)
[[ -n $other ]] && sides=(old new)
tools_of() { if [[ $1 == old ]]; then echo "$other/levelprof-tools"; else echo "$build/levelprof-tools"; fi; }
commands=("check deck.dat" "fix deck.dat" "export deck.dat" "export --format json deck.dat"
  "export --inputs deck.dat" "import inputs.csv" "import inputs.json")

# Prints "CPU_SECONDS PEAK_KIB" of one command, its output discarded.
measure() {
  /usr/bin/time -o time.log -f '%U %S %M' "$@" > /dev/null 2>&1 || true
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' time.log
}

declare -A cpu=() peak=()
for ((r = 0; r < runs; ++r)); do
  read -r c p < <(measure "$build/levelprof" deck.dat deck.rep)
  cpu[levelprof]+="$c "
  for side in "${sides[@]}"; do
    for cmd in "${commands[@]}"; do
      # shellcheck disable=SC2086  # the command's words
      read -r c p < <(measure "$(tools_of "$side")" $cmd)
      cpu[$side $cmd]+="$c "
      ((p > ${peak[$side $cmd]:-0})) && peak[$side $cmd]=$p
    done
  done
done
echo "machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); $cases cases; medians of $runs runs"
echo "report SHA-256: $(sha256sum deck.rep | cut -d' ' -f1)"
# shellcheck disable=SC2086  # one time a word
base=$(printf '%s\n' ${cpu[levelprof]} | median)
printf '%-36s %10s %8s %12s\n' command "CPU (s)" ratio "peak (KiB)"
printf '%-36s %10.3f %8s\n' "levelprof deck.dat deck.rep" "$base" 1.00
for cmd in "${commands[@]}"; do
  for side in "${sides[@]}"; do
    # shellcheck disable=SC2086
    t=$(printf '%s\n' ${cpu[$side $cmd]} | median)
    label=$cmd
    [[ -n $other ]] && label="$side: $cmd"
    awk -v l="$label" -v t="$t" -v b="$base" -v p="${peak[$side $cmd]}" \
      'BEGIN { printf "%-36s %10.3f %8.2f %12d\n", l, t, t / b, p }'
  done
done
