#!/usr/bin/env bash
# Runs levelprof where its deck is also one of its standard streams, where
# the report's medium fills up part way, and where the report's name is too
# long for any file system, and compares every byte with what the run must
# give: both standard streams, the exit status, the report, and the deck,
# which must come out untouched.
#
#   tests/e2e/stream_safety.sh [--runner 'CMD'] EXE
#
# The shell makes the redirections, so a build run through an emulator gets
# its standard streams as the system would hand them over:
#   tests/e2e/stream_safety.sh --runner wine build/windows/levelprof.exe
#   tests/e2e/stream_safety.sh build/release/levelprof
#
# The full medium is a 16 KiB tmpfs mounted in the scratch directory; where
# that cannot be mounted (not root, no permission) the case is skipped and
# says so. Prints one line per failing case, then "N passed, N failed";
# exits 1 when any case failed, 2 on a usage error.
# Each case's script is expanded by the bash that runs it, not here.
# shellcheck disable=SC2016
set -uo pipefail
export LC_ALL=C
# wine's own notes would otherwise land on standard error.
export WINEDEBUG=${WINEDEBUG:--all}

usage() {
  echo "usage: $0 [--runner 'CMD'] EXE" >&2
  exit 2
}

runner=()
if [[ ${1:-} == --runner ]]; then
  [[ $# -ge 2 ]] || usage
  read -r -a runner <<< "$2"
  shift 2
fi
[[ $# -eq 1 ]] || usage
exe=$1
[[ -f $exe ]] || { echo "$0: $exe: no such executable" >&2; exit 2; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
decks=$(cd "$(dirname "$0")/../decks" && pwd)
# CASE_TIMEOUT (seconds, default 60) bounds each run.
limit=${CASE_TIMEOUT:-60}

work=$(mktemp -d)
run=$work/run
cleanup() {
  mountpoint -q "$run/small" 2> /dev/null && umount "$run/small"
  rm -rf "$work"
}
trap cleanup EXIT

# Deck A (one case, one reach) and its report; deck B is deck A's case 20
# times, about 40 kB of report.
deck_a=$decks/01-deck-a/deck.dat
report_a=$decks/01-deck-a/expect.report
{
  head -n 1 "$deck_a"
  printf '%8d\r\n' 20
  for _ in $(seq 20); do tail -n +3 "$deck_a"; done
} > "$work/deck_b.dat"

# What the console says, each in a file of its own: nothing, the stop line,
# and the error report for a text and a code.
want=$work/want
mkdir "$want"
: > "$want/nothing"
printf '\r\nStop - Program terminated.\r\n' > "$want/stop"
error_report() {
  printf '\r\n? Error: %s\r\n  Error Code%s\r\nPC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\r\n' \
    "$1" "$2"
}
for unit in con err deck.dat; do
  error_report "File in use error in file $unit" ' 1036, Status  000C' > "$want/in_use_$unit"
done
long_name=$(printf 'n%.0s' $(seq 256))
# The error report shows the first 54 characters of a name.
error_report "File name error in file ${long_name:0:54}" ' 1027, Status  0007' > "$want/name_error"
error_report "Device full error in file small/report.txt" ' 1028, Status  0008' \
  > "$want/device_full"

# Where two files first differ: the line, CR shown as ^M and the line end as
# $; nothing when they are equal.
difference() {
  local got=$1 expected=$2 line n=1
  cmp -s -- "$got" "$expected" && return 0
  line=$(cmp -- "$got" "$expected" 2>&1)
  [[ $line =~ line\ ([0-9]+) ]] && n=${BASH_REMATCH[1]}
  echo "line $n is '$(sed -n "${n}p" -- "$got" | cat -A)'," \
    "want '$(sed -n "${n}p" -- "$expected" | cat -A)'"
}

passed=0 failed=0 skipped=0
# The executable as the cases' scripts call it: "${LP[@]}".
lp="LP=($(printf '%q ' "${runner[@]}" "$exe"))"

# Lays out a fresh $run holding deck.dat, a copy of $1.
fresh() {
  rm -rf "$run"
  mkdir "$run"
  cp -- "$1" "$run/deck.dat"
}

# check WHAT STATUS STDOUT STDERR DECK REPORT SCRIPT
# Runs SCRIPT with bash in $run and compares: the exit status, standard
# output and standard error with the files STDOUT and STDERR, deck.dat with
# DECK, and report.txt with REPORT ("-": there must be none).
check() {
  local what=$1 want_status=$2 want_out=$3 want_err=$4 deck=$5 report=$6 script=$7
  local problems=() status d
  (cd "$run" && exec timeout -k 5 "$limit" bash -c "$lp; $script" \
    > "$work/out" 2> "$work/err" < /dev/null)
  status=$?
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    problems+=("no end within $limit s")
  elif [[ $status != "$want_status" ]]; then
    problems+=("exit status $status, want $want_status")
  fi
  d=$(difference "$work/out" "$want_out")
  [[ -n $d ]] && problems+=("stdout $d")
  d=$(difference "$work/err" "$want_err")
  [[ -n $d ]] && problems+=("stderr $d")
  cmp -s -- "$run/deck.dat" "$deck" || problems+=("the deck was changed")
  if [[ $report == - ]]; then
    [[ -e $run/report.txt ]] && problems+=("report.txt was created")
  elif [[ ! -f $run/report.txt ]]; then
    problems+=("no report.txt")
  else
    d=$(difference "$run/report.txt" "$report")
    [[ -n $d ]] && problems+=("report.txt $d")
  fi
  if [[ ${#problems[@]} -eq 0 ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: ' "$what"
    (IFS=';'; echo "${problems[*]}" | sed 's/;/; /g')
  fi
}

# The deck's file as a standard stream: the report is refused rather than
# written over it, and what the console says goes to the other stream.
fresh "$deck_a"
check "report on con written over the deck" 1 "$want/nothing" "$want/in_use_con" "$deck_a" - \
  '"${LP[@]}" deck.dat con 1<>deck.dat'
fresh "$deck_a"
check "report on err written over the deck" 1 "$want/in_use_err" "$want/nothing" "$deck_a" - \
  '"${LP[@]}" deck.dat err 2<>deck.dat'
fresh "$deck_a"
check "report named as the deck read from the console" 1 "$want/in_use_deck.dat" \
  "$want/nothing" "$deck_a" - '"${LP[@]}" con deck.dat < deck.dat'
fresh "$deck_a"
check "deck and report both on the console, one file" 1 "$want/nothing" "$want/in_use_con" \
  "$deck_a" - '"${LP[@]}" con con < deck.dat 1<>deck.dat'
# The report goes to its file; only the stop line is kept off the deck.
fresh "$deck_a"
check "stop line on standard output that is the deck" 0 "$want/nothing" "$want/stop" \
  "$deck_a" "$report_a" '"${LP[@]}" deck.dat report.txt 1<>deck.dat'
# The deck named only at the prompt while standard output is its file: the
# prompts asked before it is known are kept off it too.
printf 'File name missing or blank - Please enter name\r\nUNIT 5? UNIT 6? Stop - Program terminated.\r\n' \
  > "$want/prompts_stop"
fresh "$deck_a"
check "deck typed at the prompt while standard output is the deck" 0 "$want/nothing" \
  "$want/prompts_stop" "$deck_a" "$report_a" \
  'printf "deck.dat\r\nreport.txt\r\n" | "${LP[@]}" 1<>deck.dat'
# Standard streams that are two different files are no reason to refuse.
on_console=$decks/25-report-on-console
fresh "$on_console/deck.dat"
check "deck and report on the console, two files" 0 "$on_console/expect.stdout" \
  "$want/nothing" "$on_console/deck.dat" - '"${LP[@]}" con con < deck.dat'

# A name longer than any file system holds is a name error; one character
# less is a name like any other.
fresh "$deck_a"
check "report name of 256 characters" 1 "$want/name_error" "$want/nothing" "$deck_a" - \
  "\"\${LP[@]}\" deck.dat $long_name"
fresh "$deck_a"
check "report name of 255 characters" 0 "$want/stop" "$want/nothing" "$deck_a" "$report_a" \
  "\"\${LP[@]}\" deck.dat ${long_name:1} && mv ${long_name:1} report.txt"

# A report medium that fills up part way through a write: what fitted, here
# copied out as report.txt, is the report's beginning.
head -c 100 "$report_a" > "$want/report_start"
fresh "$work/deck_b.dat"
mkdir "$run/small"
if mount -t tmpfs -o size=16k tmpfs "$run/small" 2> /dev/null; then
  check "report medium full part way" 1 "$want/device_full" "$want/nothing" \
    "$work/deck_b.dat" "$want/report_start" \
    '"${LP[@]}" deck.dat small/report.txt; s=$?; head -c 100 small/report.txt > report.txt; exit $s'
  umount "$run/small"
else
  skipped=$((skipped + 1))
  echo "SKIP report medium full part way: cannot mount a small tmpfs here"
fi

echo "$passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
