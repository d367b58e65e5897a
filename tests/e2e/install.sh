#!/usr/bin/env bash
# Installs a build into a scratch prefix and uses it as a user would: the
# programs, the man pages, the example decks and the shell completion are
# where they belong, byte for byte as in the source and build trees, and
# every example of the man pages that names an installed deck runs as
# written, with /usr/local standing for the scratch prefix.
#
#   tests/e2e/install.sh CMAKE BUILD_DIR SOURCE_DIR [RUNNER]
#
# RUNNER (for instance 'qemu-aarch64 -L /usr/aarch64-linux-gnu') starts the
# installed programs of a cross build. Prints one line per failed check,
# then "N passed, N failed"; exits 1 when any check failed.
set -uo pipefail
export LC_ALL=C

[[ $# -ge 3 ]] || { echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR [RUNNER]" >&2; exit 2; }
cmake=$1
build=$(cd "$2" && pwd) || exit 2
src=$(cd "$3" && pwd) || exit 2
read -r -a runner <<< "${4:-}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr/local
data=$prefix/share/levelprof/examples

passed=0
failed=0
ok() { passed=$((passed + 1)); }
fail() {
  echo "FAIL $*"
  failed=$((failed + 1))
}
same() { # FILE INSTALLED
  if cmp -s "$1" "$2"; then ok; else fail "$2 is not $1"; fi
}

if ! "$cmake" --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail "cmake --install $build --prefix $prefix"
  echo "$passed passed, $failed failed"
  exit 1
fi

for exe in levelprof levelprof-tools; do
  if [[ -x $prefix/bin/$exe ]]; then ok; else fail "no executable bin/$exe"; fi
done
for page in levelprof.1 levelprof-tools.1; do
  same "$src/man/$page" "$prefix/share/man/man1/$page"
done
# Every file of examples/, so that a deck added there is installed too.
while IFS= read -r f; do
  same "$src/examples/$f" "$data/$f"
done < <(cd "$src/examples" && find . -type f | sed 's|^\./||' | sort)
# Shell completion, where the build could write it (a cross build needs an
# emulator or a levelprof-tools for this machine).
if [[ -d $build/completion ]]; then
  same "$build/completion/levelprof-tools.bash" \
    "$prefix/share/bash-completion/completions/levelprof-tools"
  same "$build/completion/_levelprof-tools" "$prefix/share/zsh/site-functions/_levelprof-tools"
  # Installed under the command's own name, which bash-completion loads it by.
  reply=$(bash --norc --noprofile -c '
    source "$1" || exit 1
    COMP_WORDS=(levelprof-tools ch); COMP_CWORD=1
    _levelprof_tools; echo "${COMPREPLY[*]}"' bash \
    "$prefix/share/bash-completion/completions/levelprof-tools" 2>&1)
  if [[ $reply == check ]]; then ok; else fail "installed bash completion: '$reply'"; fi
fi

# The man pages' EXAMPLES, each line that names an installed deck, run in
# order in one working folder (a later line may use what an earlier wrote).
work=$scratch/work
mkdir "$work"
examples=0
for page in levelprof.1 levelprof-tools.1; do
  lines=$(sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$src/man/$page" | sed 's/\\-/-/g')
  named=$(grep -c '/usr/local/share/levelprof/examples/' <<< "$lines")
  if [[ $named -gt 0 ]]; then ok; else fail "$page: EXAMPLES names no installed deck"; fi
  while IFS= read -r line; do
    # Requests such as .I are the text around the examples.
    [[ $line == *"/usr/local/share/levelprof/examples/"* && $line != .* ]] || continue
    read -r -a words <<< "${line//\/usr\/local/$prefix}"
    case ${words[0]} in
      levelprof | levelprof-tools) ;;
      *) fail "$page: '$line' is not a levelprof command"; continue ;;
    esac
    for w in "${words[@]:1}"; do
      if [[ $w == "$prefix"/* && ! -e $w ]]; then fail "$page: '$line': $w is not installed"; fi
    done
    examples=$((examples + 1))
    if (cd "$work" && "${runner[@]}" "$prefix/bin/${words[0]}" "${words[@]:1}" \
          > "$scratch/out" 2> "$scratch/err" < /dev/null); then
      ok
    else
      fail "$page: '$line' exits with $?: $(head -c 300 "$scratch/err")"
    fi
  done <<< "$lines"
done
[[ $examples -gt 0 ]] || fail "no example ran"

# The installed deck gives the report the build tree's levelprof gives for
# the source's deck.
mkdir "$scratch/a" "$scratch/b"
report() { # FOLDER EXE DECK
  if (cd "$1" && "${runner[@]}" "$2" "$3" report.txt > stdout < /dev/null); then
    ok
  else
    fail "$2 $3 report.txt exits with $?"
  fi
}
report "$scratch/a" "$prefix/bin/levelprof" "$data/river-wend.dat"
report "$scratch/b" "$build/levelprof" "$src/examples/river-wend.dat"
if [[ -s $scratch/a/report.txt ]]; then ok; else fail "the installed run wrote no report"; fi
same "$scratch/b/report.txt" "$scratch/a/report.txt"
same "$scratch/b/stdout" "$scratch/a/stdout"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
