#!/usr/bin/env bash
# The deck server's response to an edit: findings, hover and quick fixes of
# a deck of CASES cases (default 2000) with 300 sections each (deck_gen's
# default) and with 40, medians of RUNS repetitions (default 5).
#
#   bench/lsp.sh [BUILD_DIR] [CASES] [RUNS]
#
# BUILD_DIR holds bench/deck_gen and bench/lsp_bench (default build/bench,
# made by `cmake --preset bench && cmake --build --preset bench`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
cases=${2:-2000}
runs=${3:-5}
for exe in "$build/bench/deck_gen" "$build/bench/lsp_bench"; do
  [[ -x $exe ]] || { echo "lsp.sh: $exe missing; build with the bench preset" >&2; exit 2; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for sections in 300 40; do
  deck=$dir/deck-$sections.dat
  "$build/bench/deck_gen" "$cases" "$sections" > "$deck"
  echo "== $cases cases of $sections sections ($(wc -c < "$deck") bytes)"
  LEVELPROF_LSP_DECK=$deck "$build/bench/lsp_bench" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "median|^Benchmark|^---"
done
