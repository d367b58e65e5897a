#!/usr/bin/env bash
# Runs deck cases through a levelprof executable and compares every byte.
#
#   tests/e2e/run_decks.sh [--runner 'CMD'] EXE DECKDIR...
#
# DECKDIR is a folder of cases (tests/reference, tests/decks) or one case.
# Each case runs in a fresh temporary directory holding only its deck.dat,
# with the names of its `args` file (one line, blank-separated) on the
# command line and its `stdin` file (if any; `stdin-closed` closes standard
# input) as standard input. Standard output, report.txt or its absence, the
# exit status and the deck must match the case's expect.* files exactly, and
# standard error must stay empty.
#
# --runner puts a command before EXE, split at blanks, for a build that this
# machine does not run by itself:
#   --runner 'qemu-aarch64 -L /usr/aarch64-linux-gnu'
#   --runner wine      (with WINEDEBUG=-all, so that wine's own notes stay
#                       off standard error)
# CASE_TIMEOUT (seconds, default 120) bounds each run.
#
# Prints one line per failing case, with the first differing byte offset of
# each output that differs, then "N passed, N failed"; exits 1 when any case
# failed, 2 on a usage error.
set -uo pipefail
export LC_ALL=C

usage() {
  echo "usage: $0 [--runner 'CMD'] EXE DECKDIR..." >&2
  exit 2
}

runner=()
if [[ ${1:-} == --runner ]]; then
  [[ $# -ge 2 ]] || usage
  read -r -a runner <<< "$2"
  shift 2
fi
[[ $# -ge 2 ]] || usage
exe=$1
shift
[[ -f $exe ]] || { echo "$0: $exe: no such executable" >&2; exit 2; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
limit=${CASE_TIMEOUT:-120}

# The cases: folders holding deck.dat, in name order.
cases=()
for root in "$@"; do
  if [[ ! -d $root ]]; then
    echo "$0: $root: no such folder" >&2
    exit 2
  fi
  root=$(cd "$root" && pwd)
  if [[ -f $root/deck.dat ]]; then
    cases+=("$root")
  else
    while IFS= read -r d; do cases+=("${d%/deck.dat}"); done \
      < <(find "$root" -mindepth 2 -maxdepth 2 -name deck.dat | sort)
  fi
done
if [[ ${#cases[@]} -eq 0 ]]; then
  echo "$0: no deck cases under $*" >&2
  exit 2
fi

# Where two files first differ, as "at byte N (got G bytes, want W bytes)",
# N counted from 0; nothing when they are equal.
difference() {
  local got=$1 want=$2 line n
  cmp -s -- "$got" "$want" && return 0
  line=$(cmp -- "$got" "$want" 2>&1)
  if [[ $line =~ differ:\ (char|byte)\ ([0-9]+) ]]; then
    n=$((BASH_REMATCH[2] - 1))
  elif [[ $line =~ after\ (char|byte)\ ([0-9]+) ]]; then
    n=${BASH_REMATCH[2]}  # one is a prefix of the other
  else
    n=0  # one of them is empty
  fi
  echo "at byte $n (got $(stat -c %s -- "$got") bytes, want $(stat -c %s -- "$want") bytes)"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
for case_dir in "${cases[@]}"; do
  name=$(basename "$(dirname "$case_dir")")/$(basename "$case_dir")
  run=$work/run
  rm -rf "$run"
  mkdir "$run"
  cp -- "$case_dir/deck.dat" "$run/deck.dat"
  args=()
  # A CR left by an editor on Windows is not part of the last name.
  [[ -f $case_dir/args ]] && read -r -a args <<< "$(head -n 1 "$case_dir/args" | tr -d '\r')"

  if [[ -f $case_dir/stdin-closed ]]; then
    (cd "$run" && exec timeout -k 5 "$limit" "${runner[@]}" "$exe" "${args[@]}" \
      > "$work/out" 2> "$work/err" <&-)
  else
    input=/dev/null
    [[ -f $case_dir/stdin ]] && input=$case_dir/stdin
    (cd "$run" && exec timeout -k 5 "$limit" "${runner[@]}" "$exe" "${args[@]}" \
      > "$work/out" 2> "$work/err" < "$input")
  fi
  status=$?

  problems=()
  want_status=$(tr -d ' \r\n' < "$case_dir/expect.status")
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    problems+=("no end within $limit s")
  elif [[ $status != "$want_status" ]]; then
    problems+=("exit status $status, want $want_status")
  fi
  d=$(difference "$work/out" "$case_dir/expect.stdout")
  [[ -n $d ]] && problems+=("stdout $d")
  if [[ -s $work/err ]]; then
    problems+=("stderr not empty: $(head -c 200 "$work/err" | tr '\r\n' '  ')")
  fi
  if [[ -f $case_dir/expect.report ]]; then
    if [[ -f $run/report.txt ]]; then
      d=$(difference "$run/report.txt" "$case_dir/expect.report")
      [[ -n $d ]] && problems+=("report.txt $d")
    else
      problems+=("no report.txt")
    fi
  elif [[ -e $run/report.txt ]]; then
    problems+=("report.txt was created")
  fi
  d=$(difference "$run/deck.dat" "$case_dir/deck.dat")
  [[ -n $d ]] && problems+=("deck.dat changed $d")

  if [[ ${#problems[@]} -eq 0 ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: ' "$name"
    (IFS=';'; echo "${problems[*]}" | sed 's/;/; /g')
  fi
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
