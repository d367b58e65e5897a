#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# Targets (default all): run_fuzz field_fuzz, on the product's core, and
# import_fuzz fix_fuzz, on levelprof-tools' import and fix.
#
# Environment: FUZZ_BUILD (build directory, default build/fuzz), FUZZ_JOBS
# (parallel fuzzing processes per target, default 1).
# The corpus grows in $FUZZ_BUILD/corpus/TARGET, seeded from the test decks
# and the examples (for import_fuzz, their values as export --inputs writes
# them, in CSV and in JSON); a crash, a sanitizer report, a timeout (1 s) or
# a memory blow-up leaves its input in $FUZZ_BUILD/artifacts/ and fails the
# script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(run_fuzz field_fuzz import_fuzz fix_fuzz lsp_fuzz)
build=${FUZZ_BUILD:-build/fuzz}
jobs=${FUZZ_JOBS:-1}

rt=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | head -n1 || true)
if ! command -v clang++ >/dev/null || [ -z "$rt" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang libclang-rt-14-dev
fi

mkdir -p "$build/obj" "$build/artifacts"
flags=(-std=c++20 -O1 -g -ffp-contract=off -Wall -Wextra -Isrc -Ifuzz
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
       -fno-omit-frame-pointer)

# The sources of a library, as CMakeLists.txt lists them.
library_sources() {
  awk -v lib="add_library($1" 'index($0, lib) {on = 1; next} on && /\)/ {on = 0} on {print $1}' \
    CMakeLists.txt
}
# Compiles each source once for every target, adding its object to the
# array named first.
# As many compilers run at once as there are CPUs.
compile() {
  local -n into=$1
  local src obj failed=0 cpus
  local -a running=()
  cpus=$(nproc)
  shift
  for src in "$@"; do
    obj="$build/obj/$(echo "${src%.cpp}" | tr / _).o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find src -name '*.h' -newer "$obj")" ]; then
      clang++ "${flags[@]}" -c "$src" -o "$obj" &
      running+=($!)
      if [ ${#running[@]} -ge "$cpus" ]; then
        wait "${running[0]}" || failed=1
        running=("${running[@]:1}")
      fi
    fi
    into+=("$obj")
  done
  for pid in "${running[@]}"; do wait "$pid" || failed=1; done
  [ $failed -eq 0 ] || { echo "fuzz/run.sh: a source did not compile" >&2; exit 1; }
}
version=$(sed -n 's/^project(levelprof VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
flags+=("-DLEVELPROF_VERSION=\"$version\"")
core_objs=() tools_objs=()
# shellcheck disable=SC2046  # one source a word
compile core_objs $(library_sources levelprof_core)
# shellcheck disable=SC2046
compile tools_objs $(library_sources levelprof_tools)
# view's script, made a C++ source as the build makes it.
mkdir -p "$build/generated"
cmake -DIN=src/tools/view.js -DOUT="$build/generated/view_script.cpp" -DNAME=kViewScript \
  -P cmake/embed_text.cmake
compile tools_objs "$build/generated/view_script.cpp"
if [ ${#core_objs[@]} -eq 0 ] || [ ${#tools_objs[@]} -eq 0 ]; then
  echo "fuzz/run.sh: no sources found in CMakeLists.txt" >&2
  exit 1
fi

for t in "${targets[@]}"; do
  objs=("${core_objs[@]}")
  case $t in import_fuzz | fix_fuzz | lsp_fuzz) objs+=("${tools_objs[@]}") ;; esac
  clang++ "${flags[@]}" -fsanitize=fuzzer "fuzz/$t.cpp" "${objs[@]}" -o "$build/$t"
done
# levelprof-tools itself, instrumented the same way, writes the seeds of
# import_fuzz.
clang++ "${flags[@]}" src/tools/main.cpp "${tools_objs[@]}" "${core_objs[@]}" \
  -o "$build/levelprof-tools"

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/decks" "$seeds/inputs" "$seeds/fix"
for f in tests/decks/*/deck.dat examples/*.dat; do
  name=$(echo "$f" | tr / _)
  cp "$f" "$seeds/decks/$name"
  # The same deck reported on a file unit (leading byte FF).
  { printf '\377'; cat "$f"; } > "$seeds/decks/ff_$name"
  # fix_fuzz: the deck as it is with no option, and with its CRs lost and
  # every option (leading byte 7).
  { printf '\000'; cat "$f"; } > "$seeds/fix/$name"
  { printf '\007'; tr -d '\r' < "$f"; } > "$seeds/fix/lf_$name"
  # import_fuzz: the deck's values in CSV (leading byte 0) and JSON (1),
  # where the deck reads to its end.
  for format in csv json; do
    lead='\000'
    [ $format = json ] && lead='\001'
    if "$build/levelprof-tools" export --inputs --format $format "$f" -o "$seeds/values" \
      2>/dev/null; then
      { printf '%b' "$lead"; cat "$seeds/values"; } > "$seeds/inputs/${format}_$name"
    fi
  done
done
rm -f "$seeds/values"
# lsp_fuzz: the decks, and a client's session of messages.
session() {
  local body
  for body in "$@"; do printf 'Content-Length: %d\r\n\r\n%s' "${#body}" "$body"; done
}
mkdir -p "$seeds/lsp"
cp "$seeds"/decks/tests_* "$seeds/lsp/" 2>/dev/null || true
session '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///f.dat","languageId":"levelprof","version":1,"text":"T\r\n       1\r\nC\r\n       4       2       2       0\r\n"}}}' \
  '{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///f.dat","version":2},"contentChanges":[{"range":{"start":{"line":3,"character":0},"end":{"line":3,"character":8}},"text":"4       "}]}}' \
  '{"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///f.dat"},"position":{"line":3,"character":2}}}' \
  '{"jsonrpc":"2.0","id":3,"method":"shutdown"}' '{"jsonrpc":"2.0","method":"exit"}' > "$seeds/lsp/session"
seeds_of() {
  case $1 in
    import_fuzz) echo "$seeds/inputs" ;;
    fix_fuzz) echo "$seeds/fix" ;;
    lsp_fuzz) echo "$seeds/lsp" ;;
    *) echo "$seeds/decks" ;;
  esac
}

# The targets fuzz side by side, each in one process: the run takes SECONDS
# however many targets there are.
status=0
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  max_len=16384
  [ "$t" = field_fuzz ] && max_len=4096
  parallel=()
  # -jobs writes each job's log to ./fuzz-N.log; one process logs here.
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  echo "== $t: $seconds s"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$t" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=1024 -malloc_limit_mb=64 \
    -max_len="$max_len" -print_final_stats=1 "${parallel[@]}" \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$(seeds_of "$t")" \
    >"$build/$t.log" 2>&1 &
  pids+=($!)
done
for k in "${!targets[@]}"; do
  t=${targets[$k]}
  rc=0
  wait "${pids[$k]}" || rc=$?
  echo "== $t"
  grep -E '^#[0-9]+[[:space:]]*(INITED|DONE)|^stat::|SUMMARY|ERROR|Test unit written|^(run|field|import|fix)_fuzz:' \
    "$build/$t.log" || true
  if [ $rc -ne 0 ]; then
    echo "$t failed (exit $rc); see $build/$t.log"
    status=1
  fi
done
exit $status
