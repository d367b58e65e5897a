#!/usr/bin/env bash
# Every command's output on every deck under tests/, from two builds of
# levelprof-tools: standard output, standard error, the exit status and the
# files written must be the same bytes. For a change that must not change
# what the tools say (a refactoring, a speed-up).
#
#   bench/tools_same.sh OLD_TOOLS NEW_TOOLS [EXTRA_DECK...]
#
# OLD_TOOLS and NEW_TOOLS are levelprof-tools executables. Each deck is
# copied to a scratch folder under the same name for both, so that messages
# name it alike. Prints one line per difference and a count; exit status 1
# when any differ.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commands=(
  "check D" "check --format json D" "check --ruler D"
  "export D" "export --format json D" "export --inputs D" "export --inputs --format json D"
  "fix D" "fix --trim --align --expand-tabs D" "fix --tab-separated D"
  "plot D -o out.svg" "view D -o out.html" "run D -o out"
  "import inputs.csv" "import inputs.json"
)

# Runs one command line with one build in a fresh folder; leaves a listing
# of everything it produced in $work/<side>.txt.
one() {
  local side=$1 tools=$2 deck=$3 cmd=$4 dir=$work/$1
  rm -rf "$dir" && mkdir -p "$dir" && cp "$deck" "$dir/deck.dat"
  # The import inputs are made by the old build for both sides.
  [[ -f $work/inputs.csv ]] && cp "$work/inputs.csv" "$work/inputs.json" "$dir/"
  local rc=0
  # shellcheck disable=SC2086  # the command's words
  (cd "$dir" && "$tools" ${cmd//D/deck.dat} < /dev/null > stdout 2> stderr) || rc=$?
  # run's summary holds its timings: only its reports are compared.
  [[ $cmd == run* ]] && rm "$dir/stdout"
  echo "$rc" > "$dir/status"
  (cd "$dir" && find . -type f | sort | while read -r f; do echo "== $f"; cat "$f"; done) > "$work/$side.txt"
}

decks=()
while IFS= read -r d; do decks+=("$d"); done < <(find "$root/tests" -name '*.dat' | sort)
decks+=("$@")
differ=0 compared=0
for deck in "${decks[@]}"; do
  rm -f "$work/inputs.csv" "$work/inputs.json"
  "$old" export --inputs "$deck" > "$work/inputs.csv" 2> /dev/null || true
  "$old" export --inputs --format json "$deck" > "$work/inputs.json" 2> /dev/null || true
  for cmd in "${commands[@]}"; do
    one a "$old" "$deck" "$cmd"
    one b "$new" "$deck" "$cmd"
    compared=$((compared + 1))
    if ! cmp -s "$work/a.txt" "$work/b.txt"; then
      differ=$((differ + 1))
      echo "differs: $cmd on ${deck#"$root"/}"
    fi
  done
done
echo "$compared outputs compared, $differ differ"
((differ == 0))
