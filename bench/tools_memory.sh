#!/usr/bin/env bash
# Peak resident size and wall time of levelprof-tools on decks that stress
# its memory: one line of many megabytes, many megabytes of bare LFs, and a
# big deck of ordinary lines.
#
#   bench/tools_memory.sh [BUILD_DIR] [LINE_MB] [LF_MB] [RUNS]
#
# BUILD_DIR holds levelprof-tools and bench/deck_gen (default build/bench,
# made by `cmake --preset bench && cmake --build --preset bench`). LINE_MB is
# the size of the one-line deck in MB (default 200; 1000 for a gigabyte),
# LF_MB that of the deck of bare LFs (default 20), RUNS the runs of each
# command (default 3; the median wall time and the largest peak are shown).
# TOOLS_TIMEOUT (seconds, default 1800) stops a command that runs longer; it
# is then shown as such. Files go to $LEVELPROF_BENCH_DIR, or a temporary
# directory removed at the end.
#
# Each deck goes through
#   fix DECK, fix --trim DECK   the deck rewritten to standard output
#   export --inputs DECK        its values as CSV
#   check DECK                  its diagnostics
# with standard output and standard error sent to /dev/null, under
# /usr/bin/time -v. The commands take turns run by run, so that all see the
# same machine load.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
build=${1:-$root/build/bench}
line_mb=${2:-200}
lf_mb=${3:-20}
runs=${4:-3}
limit=${TOOLS_TIMEOUT:-1800}
tools=$(cd "$build" && pwd)/levelprof-tools
deck_gen=$(cd "$build" && pwd)/bench/deck_gen
for exe in "$tools" "$deck_gen"; do
  [[ -x $exe ]] || { echo "tools_memory.sh: $exe missing; build with the bench preset" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "tools_memory.sh: /usr/bin/time missing (apt-get install time)" >&2; exit 2; }

enter_work_dir

# The one-line deck: a run title that goes on for LINE_MB MB, CR LF, and a
# case count of 0, so that every command reads it to its end.
{ head -c $((line_mb * 1000000)) /dev/zero | tr '\0' 'A'; printf '\r\n       0\r\n'; } > line.dat
head -c $((lf_mb * 1000000)) /dev/zero | tr '\0' '\n' > lf.dat
"$deck_gen" 2000 > big.dat

echo "machine: $(nproc) CPUs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "levelprof-tools: $tools"

# Runs a command under /usr/bin/time -v; prints "WALL_US PEAK_KIB", or
# "timeout" when it ran past the limit.
measure() {
  local start end rc=0
  start=$(now_us)
  timeout "$limit" /usr/bin/time -v -o time.log "$@" > /dev/null 2>&1 || rc=$?
  end=$(now_us)
  if ((rc == 124)); then
    echo timeout
    return
  fi
  echo "$((end - start)) $(awk -F': ' '/Maximum resident set size/ { print $2 }' time.log)"
}

commands=("fix" "fix --trim" "export --inputs" "check")
printf '%-10s %-16s %12s %14s\n' deck command "wall (ms)" "peak (KiB)"
for deck in line.dat lf.dat big.dat; do
  declare -A walls=() peaks=()
  for ((i = 0; i < runs; ++i)); do
    for c in "${commands[@]}"; do
      # shellcheck disable=SC2086  # the command's words
      read -r wall peak < <(measure "$tools" $c "$deck")
      walls[$c]+="$wall "
      if [[ $wall == timeout ]]; then
        peaks[$c]=timeout
      elif [[ ${peaks[$c]:-0} != timeout ]] && ((peak > ${peaks[$c]:-0})); then
        peaks[$c]=$peak
      fi
    done
  done
  for c in "${commands[@]}"; do
    if [[ ${walls[$c]} == *timeout* ]]; then
      printf '%-10s %-16s %12s %14s\n' "$deck" "$c" ">${limit}000" "-"
    else
      # shellcheck disable=SC2086  # one wall time a word
      wall=$(printf '%s\n' ${walls[$c]} | median)
      awk -v d="$deck" -v c="$c" -v w="$wall" -v p="${peaks[$c]}" \
        'BEGIN { printf "%-10s %-16s %12.1f %14d\n", d, c, w / 1000, p }'
    fi
  done
  unset walls peaks
done
echo "sizes: line.dat $(stat -c %s line.dat) bytes, lf.dat $(stat -c %s lf.dat) bytes, big.dat $(stat -c %s big.dat) bytes"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
