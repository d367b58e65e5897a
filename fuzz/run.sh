#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds.
#
#   fuzz/run.sh [SECONDS] [TARGET...]      targets: run_fuzz field_fuzz (default both)
#
# Environment: FUZZ_BUILD (build directory, default build/fuzz), FUZZ_JOBS
# (parallel fuzzing processes per target, default 1).
# The corpus grows in $FUZZ_BUILD/corpus/TARGET, seeded from the test decks
# and the examples; a crash, a sanitizer report, a timeout (1 s) or a memory
# blow-up leaves its input in $FUZZ_BUILD/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(run_fuzz field_fuzz)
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

# The sources of the product's core library, as CMakeLists.txt lists them,
# compiled once for both targets.
sources=$(awk '/add_library\(levelprof_core/ {on = 1; next} on && /\)/ {on = 0} on {print $1}' \
  CMakeLists.txt)
objs=()
for src in $sources; do
  obj="$build/obj/$(echo "${src%.cpp}" | tr / _).o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find src -name '*.h' -newer "$obj")" ]; then
    clang++ "${flags[@]}" -c "$src" -o "$obj"
  fi
  objs+=("$obj")
done

for t in "${targets[@]}"; do
  clang++ "${flags[@]}" -fsanitize=fuzzer "fuzz/$t.cpp" "${objs[@]}" -o "$build/$t"
done

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
for f in tests/decks/*/deck.dat examples/*.dat; do
  cp "$f" "$seeds/$(echo "$f" | tr / _)"
  # The same deck reported on a file unit (leading byte FF).
  { printf '\377'; cat "$f"; } > "$seeds/ff_$(echo "$f" | tr / _)"
done

status=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  max_len=16384
  [ "$t" = field_fuzz ] && max_len=4096
  parallel=()
  # -jobs writes each job's log to ./fuzz-N.log; one process logs here.
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  echo "== $t: $seconds s"
  rc=0
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$t" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=1024 -malloc_limit_mb=64 \
    -max_len="$max_len" -print_final_stats=1 "${parallel[@]}" \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$seeds" \
    >"$build/$t.log" 2>&1 || rc=$?
  grep -E '^#[0-9]+[[:space:]]*(INITED|DONE)|^stat::|SUMMARY|ERROR|Test unit written|^(run|field)_fuzz:' \
    "$build/$t.log" || true
  if [ $rc -ne 0 ]; then
    echo "$t failed (exit $rc); see $build/$t.log"
    status=1
  fi
done
exit $status
