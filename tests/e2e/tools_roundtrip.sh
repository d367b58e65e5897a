#!/usr/bin/env bash
# levelprof-tools of a cross build against the same tools on this machine,
# over deck cases:
#   - check gives the same findings, byte for byte;
#   - export --inputs, then import, gives a deck whose report from the cross
#     build's levelprof equals, byte for byte, the report of the original
#     deck (when the deck reads to its end);
# and, once, that the cross build's tools refuse to write over a deck that is
# their standard output or standard error or, by -o, their standard input's
# file, that its fix --in-place replaces an LF deck with the CR LF one, and
# that run takes each path as the file it names.
#
#   tests/e2e/tools_roundtrip.sh --runner 'CMD' TOOLS LEVELPROF HOST_TOOLS DECKDIR...
#
# TOOLS and LEVELPROF are the cross build's executables, run through CMD
# (for instance `wine`, with WINEDEBUG=-all); HOST_TOOLS is levelprof-tools
# built for this machine. Cases run JOBS at a time (default 4). Prints one
# line per failing case, then "N passed, N failed"; exits 1 when any failed.
set -uo pipefail
export LC_ALL=C

usage() {
  echo "usage: $0 --runner 'CMD' TOOLS LEVELPROF HOST_TOOLS DECKDIR..." >&2
  exit 2
}
[[ ${1:-} == --runner && $# -ge 6 ]] || usage
runner=$2
shift 2
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
tools=$(abs "$1")
levelprof=$(abs "$2")
host_tools=$(abs "$3")
shift 3
for exe in "$tools" "$levelprof" "$host_tools"; do
  [[ -f $exe ]] || { echo "$0: $exe: no such executable" >&2; exit 2; }
done

cases=()
for root in "$@"; do
  [[ -d $root ]] || { echo "$0: $root: no such folder" >&2; exit 2; }
  while IFS= read -r d; do cases+=("$(cd "${d%/deck.dat}" && pwd)"); done \
    < <(find "$root" -maxdepth 2 -name deck.dat | sort)
done
[[ ${#cases[@]} -gt 0 ]] || { echo "$0: no deck cases under $*" >&2; exit 2; }

# One case in a scratch folder: prints "PASS" or "FAIL name: why". An
# emulator under load may fail to start a process at all; the tools are
# deterministic, so a case that fails is tried once more, and only a second
# failure counts.
one_case() {
  local first
  first=$(attempt "$1")
  if [[ $first == PASS ]]; then
    echo PASS
  else
    attempt "$1"
  fi
}

attempt() {
  local case_dir=$1 name work status why=()
  name=$(basename "$(dirname "$case_dir")")/$(basename "$case_dir")
  work=$(mktemp -d)
  cp "$case_dir/deck.dat" "$work/deck.dat"
  cd "$work" || return
  local host_status
  "$host_tools" check deck.dat > check.host 2> /dev/null
  host_status=$?
  # shellcheck disable=SC2086
  $runner "$tools" check deck.dat > check.cross 2> check.err
  status=$?
  [[ $status -eq $host_status ]] || why+=("check exit status $status, not $host_status: $(head -c 200 check.err)")
  cmp -s check.cross check.host ||
    why+=("check findings differ: $(diff check.cross check.host | head -n 3 | tr '\n' ' ')")
  if "$host_tools" export deck.dat --inputs -o values.host.csv 2> /dev/null; then
    # shellcheck disable=SC2086
    $runner "$levelprof" deck.dat want.txt > /dev/null 2>&1
    for format in csv json; do
      rm -f back.dat got.txt
      # shellcheck disable=SC2086
      if ! $runner "$tools" export deck.dat --inputs --format $format -o values.$format \
        > /dev/null 2>&1 ||
        ! $runner "$tools" import values.$format -o back.dat > /dev/null 2>&1; then
        why+=("$format export or import failed")
        continue
      fi
      # shellcheck disable=SC2086
      $runner "$levelprof" back.dat got.txt > /dev/null 2>&1
      cmp -s got.txt want.txt || why+=("$format round trip changes the report")
    done
  fi
  cd / && rm -rf "$work"
  if [[ ${#why[@]} -eq 0 ]]; then
    echo PASS
  else
    local IFS=';'
    echo "FAIL $name: ${why[*]}"
  fi
}
export -f one_case attempt
export runner tools levelprof host_tools

# A deck behind a standard stream: exit status 2 and the deck untouched.
stream_case() {
  local what=$1 script=$2 work status
  work=$(mktemp -d)
  cp "${cases[0]}/deck.dat" "$work/deck.dat"
  cp "$work/deck.dat" "$work/orig.dat"
  (cd "$work" && bash -c "$script") > /dev/null 2>&1
  status=$?
  if [[ $status -eq 2 ]] && cmp -s "$work/deck.dat" "$work/orig.dat"; then
    echo PASS
  else
    echo "FAIL stream: $what (exit status $status, deck $(cmp -s "$work/deck.dat" \
      "$work/orig.dat" && echo untouched || echo changed))"
  fi
  rm -rf "$work"
}

# fix --in-place replaces the deck where it lies, as on this machine: an LF
# deck turned CR LF, byte for byte what the host's fix writes, and no
# temporary file left; a read-only deck refused, then replaced with --force
# and read-only still.
in_place_case() {
  local work status why=()
  work=$(mktemp -d)
  tr -d '\r' < "${cases[0]}/deck.dat" > "$work/deck.dat"
  cp "$work/deck.dat" "$work/ro.dat"
  cp "$work/deck.dat" "$work/lf.dat"
  chmod a-w "$work/ro.dat"
  "$host_tools" fix "$work/deck.dat" -o "$work/want.dat" > /dev/null 2>&1
  # shellcheck disable=SC2086
  (cd "$work" && $runner "$tools" fix deck.dat --in-place) > "$work/err" 2>&1
  status=$?
  [[ $status -eq 0 ]] && cmp -s "$work/deck.dat" "$work/want.dat" ||
    why+=("fix --in-place exit status $status: $(head -c 200 "$work/err")")
  # shellcheck disable=SC2086
  (cd "$work" && $runner "$tools" fix ro.dat --in-place) > /dev/null 2>&1
  status=$?
  [[ $status -eq 2 ]] && cmp -s "$work/ro.dat" "$work/lf.dat" ||
    why+=("a read-only deck without --force: exit status $status")
  # shellcheck disable=SC2086
  (cd "$work" && $runner "$tools" fix ro.dat --in-place --force) > /dev/null 2>&1
  status=$?
  [[ $status -eq 0 ]] && cmp -s "$work/ro.dat" "$work/want.dat" &&
    [[ $(stat -c %A "$work/ro.dat") != *w* ]] ||
    why+=("a read-only deck with --force: exit status $status, mode $(stat -c %A "$work/ro.dat")")
  [[ $(find "$work" -name '.*.dat*' | wc -l) -eq 0 ]] || why+=("a temporary file is left")
  rm -rf "$work"
  if [[ ${#why[@]} -eq 0 ]]; then
    echo PASS
  else
    local IFS=';'
    echo "FAIL in place: ${why[*]}"
  fi
}

# Decks that levelprof's own name rules would read as devices or cut at a
# blank or a comma, in a folder with a blank: run gives each the report the
# host's run gives it, in a folder with a blank, and says so.
literal_case() {
  local work status host_status why=() n
  work=$(mktemp -d)
  mkdir "$work/my decks"
  for n in con aux nul line prn "river wend" "b,1"; do
    cp "${cases[0]}/deck.dat" "$work/my decks/$n.dat"
  done
  "$host_tools" run "$work/my decks" -o "$work/want" > /dev/null 2>&1
  host_status=$?
  # shellcheck disable=SC2086
  (cd "$work" && $runner "$tools" run "my decks" -o "my reports") > "$work/summary" 2>&1
  status=$?
  [[ $status -eq $host_status ]] || why+=("exit status $status, not $host_status")
  for n in con aux nul line prn "river wend" "b,1"; do
    cmp -s "$work/my reports/$n.rep" "$work/want/$n.rep" || why+=("$n.rep differs or is missing")
    grep -q "my decks.$n.dat" "$work/summary" || why+=("$n.dat not in the summary")
  done
  rm -rf "$work"
  if [[ ${#why[@]} -eq 0 ]]; then
    echo PASS
  else
    local IFS=';'
    echo "FAIL run of literal paths: ${why[*]}"
  fi
}

results=$(printf '%s\0' "${cases[@]}" | xargs -0 -n1 -P "${JOBS:-4}" bash -c 'one_case "$1"' _)
results+=$'\n'$(stream_case "check, standard output on the deck" \
  "$runner '$tools' check deck.dat 1<>deck.dat")
results+=$'\n'$(stream_case "export -o naming standard input's file" \
  "$runner '$tools' export - -o deck.dat < deck.dat")
results+=$'\n'$(in_place_case)
results+=$'\n'$(stream_case "run, its summary on the deck" \
  "$runner '$tools' run deck.dat -o out 1<>deck.dat")
results+=$'\n'$(stream_case "fix, standard error on the deck" \
  "$runner '$tools' fix deck.dat -o fixed.dat 2<>deck.dat")
results+=$'\n'$(stream_case "diff, standard error appended to an input" \
  "'$host_tools' run deck.dat -o r > /dev/null; $runner '$tools' diff deck.dat r/deck.rep 2>> deck.dat")
results+=$'\n'$(stream_case "run, a report that is a deck by another name" \
  "cp deck.dat x.dat && ln deck.dat x.rep && $runner '$tools' run x.dat deck.dat")
results+=$'\n'$(literal_case)
passed=$(grep -c '^PASS' <<< "$results")
failed=$(grep -c '^FAIL' <<< "$results")
grep '^FAIL' <<< "$results" | sed 's/^FAIL //'
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
