#!/usr/bin/env bash
# Unpacks every release package into an empty folder and runs the example
# deck from there, as a user who downloaded it would.
#
#   tests/e2e/packages.sh [PACKAGE_DIR]     (default build/packages)
#
# PACKAGE_DIR is what `cmake --workflow --preset package` gathers: the two
# Linux archives, the two .deb packages, the Windows zip and SHA256SUMS.
# For each package:
# - the files it must hold are there: the programs, the manual pages, the
#   example decks, the README, the deck guide and the tools guide, and the
#   licence (the .deb: the archive's files under /usr and nothing outside
#   /usr, the manual pages gzipped, a machine-readable copyright file naming
#   the licence, a changelog whose latest entry is this version; lintian,
#   where it is installed, finds no error and no warning);
# - the Linux programs are linked statically (no program interpreter);
# - the example deck, run from the unpacked folder (the aarch64 programs
#   under qemu-aarch64 with no library path, the Windows ones with wine
#   through cmd.exe, as README.txt says), gives the expected report and
#   standard output byte for byte, and levelprof-tools checks it clean;
# - `--version` of both programs names the version, the platform of the
#   package, the REAL arithmetic of that platform, and the revision of this
#   checkout (no revision line outside a git checkout).
# The .deb packages are unpacked into a scratch root with `dpkg -x`.
#
# Prints one line per failed check, one per package, then "N passed, N
# failed" (packages); exits 1 when any package failed, 2 on a usage error.
set -uo pipefail
export LC_ALL=C WINEDEBUG=-all

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
packages=${1:-build/packages}
[[ -d $packages ]] || { echo "$0: $packages: no such folder" >&2; exit 2; }
packages=$(cd "$packages" && pwd)
version=$(sed -n 's/^project(levelprof VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[[ -n $version ]] || { echo "$0: no version in CMakeLists.txt" >&2; exit 2; }
expect_report=$here/package/river-wend.report
expect_stdout=$here/package/river-wend.stdout
# The revision the packages must name: this checkout's, as the build asked
# git for it.
revision=""
if [[ -e $source_dir/.git ]] && command -v git > /dev/null; then
  revision=$(git -C "$source_dir" describe --tags --always --dirty 2> /dev/null)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "  $1"
  failures=$((failures + 1))
}

# The --version text of a program: its first lines name the version, the
# revision and the platform; the last the arithmetic, which only the x86-64
# builds take from the hardware.
check_version() {
  local what=$1 platform=$2 arithmetic=$3 text
  shift 3
  text=$("$@" --version 2>&1) || { fail "$what --version failed: $text"; return; }
  local want="$what $version"$'\n'
  [[ -n $revision ]] && want+="revision: $revision"$'\n'
  want+="platform: $platform"$'\n'"REAL arithmetic: $arithmetic"
  # Command substitution drops the last line end; wine may add CRs.
  text=${text//$'\r'/}
  [[ $text == "$want" ]] || fail "$what --version says:"$'\n'"$text"$'\n'"  want:"$'\n'"$want"
}

# Runs the example deck in the folder $1 with the command that follows and
# compares the report and standard output with the expected ones.
check_example() {
  local dir=$1 status
  shift
  (cd "$dir" && "$@" > stdout.txt 2> stderr.txt)
  status=$?
  [[ $status -eq 0 ]] || fail "the example deck ended with status $status"
  [[ -s $dir/stderr.txt ]] && fail "standard error: $(head -c 300 "$dir/stderr.txt")"
  cmp -s "$dir/report.txt" "$expect_report" || fail "report.txt differs from $expect_report"
  cmp -s "$dir/stdout.txt" "$expect_stdout" || fail "standard output differs from $expect_stdout"
}

check_static() {
  local exe
  for exe in "$@"; do
    if readelf -lW "$exe" | grep -q 'program interpreter'; then
      fail "$(basename "$exe") is linked dynamically"
    fi
  done
}

# The README, the licence and the guides of a package, where the README's
# links find them; a LICENSE is the checkout's text (a .deb's copyright file
# names the licence instead: debian_package checks it).
check_docs() {
  local top=$1 licence=$2
  must_hold "$top" README.md "$licence" docs/deck-guide.md docs/tools-guide.md
  if [[ $licence != copyright && -f $top/$licence ]]; then
    cmp -s "$top/$licence" "$source_dir/LICENSE" || fail "$licence is not the checkout's LICENSE"
  fi
  links_hold "$top"
}

# The relative links of the README and the guides find their files in the
# package (skipped where the Markdown checker's parser is missing).
links_hold() {
  local said status=0
  said=$(/usr/bin/python3 "$source_dir/tests/docs/markdown_check.py" "$@" 2>&1) || status=$?
  [[ $status -eq 0 || $status -eq 77 ]] || fail "links that do not hold in the package:"$'\n'"$said"
}

must_hold() {
  local root=$1 f
  shift
  for f in "$@"; do [[ -f $root/$f ]] || fail "missing $f"; done
}

# The files of a folder, relative to it, sorted.
files_of() {
  (cd "$1" && find . -type f | sed 's|^\./||' | sort)
}

linux_archive() {
  local arch=$1 arithmetic=$2
  shift 2
  local runner=("$@") name=levelprof-$version-linux-$arch
  local dir=$scratch/$name
  mkdir "$dir"
  tar -xzf "$packages/$name.tar.gz" -C "$dir" || { fail "cannot unpack $name.tar.gz"; return; }
  local top=$dir/$name
  must_hold "$top" bin/levelprof bin/levelprof-tools share/man/man1/levelprof.1 \
    share/man/man1/levelprof-tools.1 share/levelprof/examples/river-wend.dat \
    share/bash-completion/completions/levelprof-tools
  check_docs "$top" LICENSE
  [[ $(ls -A "$dir") == "$name" ]] || fail "the archive holds more than the folder $name"
  files_of "$top" | grep -vx -e README.md -e LICENSE -e 'docs/.*' > "$dir.files"
  check_static "$top/bin/levelprof" "$top/bin/levelprof-tools"
  check_version levelprof "linux-$arch" "$arithmetic" "${runner[@]}" "$top/bin/levelprof"
  check_version levelprof-tools "linux-$arch" "$arithmetic" "${runner[@]}" "$top/bin/levelprof-tools"
  check_example "$top" "${runner[@]}" bin/levelprof share/levelprof/examples/river-wend.dat report.txt
  (cd "$top" && "${runner[@]}" bin/levelprof-tools check share/levelprof/examples/river-wend.dat \
    > /dev/null 2>&1) || fail "levelprof-tools check finds fault with the example deck"
}

debian_package() {
  local deb_arch=$1 arch=$2 arithmetic=$3
  shift 3
  local runner=("$@") name=levelprof_${version}_$deb_arch
  local root=$scratch/$name work=$scratch/$name.work
  mkdir "$root" "$work"
  local deb=$packages/$name.deb
  local field
  for field in "Package levelprof" "Version $version" "Architecture $deb_arch"; do
    [[ $(dpkg-deb -f "$deb" "${field%% *}") == "${field#* }" ]] ||
      fail "control field ${field%% *} is not ${field#* }"
  done
  # Every entry below /usr: ./ itself and ./usr/ are the only others allowed.
  local outside
  outside=$(dpkg -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/') &&
    fail "outside /usr: $outside"
  dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; return; }
  local doc=usr/share/doc/levelprof
  must_hold "$root" usr/bin/levelprof usr/bin/levelprof-tools usr/share/man/man1/levelprof.1.gz \
    usr/share/man/man1/levelprof-tools.1.gz usr/share/levelprof/examples/river-wend.dat \
    usr/share/bash-completion/completions/levelprof-tools "$doc/copyright" "$doc/changelog.gz"
  must_hold "$root/$doc" README.md docs/deck-guide.md docs/tools-guide.md
  links_hold "$root/$doc/docs"
  local f
  for f in usr/share/man/man1/levelprof.1.gz usr/share/man/man1/levelprof-tools.1.gz; do
    [[ -f $root/$f ]] && { zcat "$root/$f" | cmp -s - "$source_dir/man/$(basename "$f" .gz)" ||
      fail "$f is not man/$(basename "$f" .gz) gzipped"; }
  done
  if [[ -f $root/$doc/copyright ]]; then
    head -n1 "$root/$doc/copyright" |
      grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      fail "copyright is not in the machine-readable format"
    grep -qx 'License: Apache-2.0' "$root/$doc/copyright" || fail "copyright names no Apache-2.0"
  fi
  if [[ -f $root/$doc/changelog.gz ]]; then
    zcat "$root/$doc/changelog.gz" | head -n1 | grep -q "^levelprof ($version) " ||
      fail "the changelog's latest entry is not version $version"
  fi
  if command -v lintian > /dev/null; then
    local said
    said=$(lintian --fail-on error,warning "$deb" 2>&1) ||
      fail "lintian: $(grep -v '^running with root privileges' <<< "$said")"
  fi
  # The archive's files, in the system's places: the manual pages gzipped,
  # the documents in the system's place for them.
  if [[ -f $scratch/levelprof-$version-linux-$arch.files ]]; then
    diff <(files_of "$root/usr" | grep -v -e '^share/doc/levelprof/' -e '^share/lintian/' |
      sed 's|^\(share/man/man1/.*\)\.gz$|\1|') \
      "$scratch/levelprof-$version-linux-$arch.files" ||
      fail "the .deb and levelprof-$version-linux-$arch.tar.gz hold different files"
  fi
  check_static "$root/usr/bin/levelprof" "$root/usr/bin/levelprof-tools"
  check_version levelprof "linux-$arch" "$arithmetic" "${runner[@]}" "$root/usr/bin/levelprof"
  check_version levelprof-tools "linux-$arch" "$arithmetic" "${runner[@]}" \
    "$root/usr/bin/levelprof-tools"
  cp "$root/usr/share/levelprof/examples/river-wend.dat" "$work/"
  check_example "$work" "${runner[@]}" "$root/usr/bin/levelprof" river-wend.dat report.txt
}

windows_zip() {
  local name=levelprof-$version-windows-x64
  local dir=$scratch/$name
  mkdir "$dir"
  unzip -q "$packages/$name.zip" -d "$dir" || { fail "cannot unpack $name.zip"; return; }
  local top=$dir/$name
  must_hold "$top" levelprof.exe levelprof-tools.exe README.txt examples/river-wend.dat \
    manual/levelprof.txt manual/levelprof-tools.txt docs/deck-guide.md docs/tools-guide.md \
    LICENSE.txt
  links_hold "$top/docs"
  [[ -f $top/LICENSE.txt ]] && { cmp -s "$top/LICENSE.txt" "$source_dir/LICENSE" ||
    fail "LICENSE.txt is not the checkout's LICENSE"; }
  [[ $(ls -A "$dir") == "$name" ]] || fail "the zip holds more than the folder $name"
  local f
  for f in README.txt manual/levelprof.txt manual/levelprof-tools.txt; do
    [[ -s $top/$f ]] || continue
    # Every line ends with CR LF, and the text is plain ASCII.
    [[ $(tr -cd '\n' < "$top/$f" | wc -c) -eq $(grep -c $'\r$' "$top/$f") ]] ||
      fail "$f has lines without CR LF"
    LC_ALL=C grep -q '[^[:print:][:space:]]' "$top/$f" && fail "$f is not plain text"
  done
  # MinGW-w64's long double is the x87 unit's.
  check_version levelprof windows-x64 "$hard" wine "$top/levelprof.exe"
  check_version levelprof-tools windows-x64 "$hard" wine "$top/levelprof-tools.exe"
  # The command README.txt gives, as cmd.exe runs it.
  grep -q 'levelprof.exe examples\\river-wend.dat report.txt' "$top/README.txt" ||
    fail "README.txt does not give the example's command"
  check_example "$top" wine cmd /c 'levelprof.exe examples\river-wend.dat report.txt'
  (cd "$top" && wine levelprof-tools.exe check 'examples\river-wend.dat' > /dev/null 2>&1) ||
    fail "levelprof-tools.exe check finds fault with the example deck"
}

# SHA256SUMS names exactly the five packages, and each sum holds.
sums_hold() {
  [[ $(awk '{print $2}' "$packages/SHA256SUMS" | sort) == $(printf '%s\n' "${names[@]}" | sort) ]] ||
    fail "SHA256SUMS does not name exactly the five packages"
  (cd "$packages" && sha256sum --quiet -c SHA256SUMS) || fail "a sum in SHA256SUMS does not hold"
}

names=(
  "levelprof-$version-linux-x86_64.tar.gz"
  "levelprof-$version-linux-aarch64.tar.gz"
  "levelprof_${version}_amd64.deb"
  "levelprof_${version}_arm64.deb"
  "levelprof-$version-windows-x64.zip"
)
hard="hardware 64-bit significand (x87 long double)"
soft="integer-only 64-bit significand (SoftExt)"
passed=0 failed=0
check() {
  local name=$1 before=$failures
  shift
  if [[ ! -f $packages/$name ]]; then
    fail "no $name in $packages"
  else
    "$@"
  fi
  if [[ $failures -eq $before ]]; then
    echo "ok    $name"
    passed=$((passed + 1))
  else
    echo "FAIL  $name"
    failed=$((failed + 1))
  fi
}

check SHA256SUMS sums_hold
# x86-64 takes its REAL arithmetic from the x87 unit; 64-bit ARM, whose long
# double has 113 bits, from the integer-only type.
check "${names[0]}" linux_archive x86_64 "$hard"
check "${names[1]}" linux_archive aarch64 "$soft" qemu-aarch64
check "${names[2]}" debian_package amd64 x86_64 "$hard"
check "${names[3]}" debian_package arm64 aarch64 "$soft" qemu-aarch64
check "${names[4]}" windows_zip

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
