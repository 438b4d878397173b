#!/usr/bin/env bash
# clang-tidy with the project's .clang-tidy over the engine layer, in parallel; fails on any finding.
# usage: [BUSLINE_TIDY_FAST=1] scripts/tidy.sh [BUILD_DIR]  (FAST: without the path-sensitive analyzer)
#  (a configured build folder with compile_commands.json; default build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
[[ -f $build/compile_commands.json ]] || { echo "tidy: no $build/compile_commands.json; configure first" >&2; exit 2; }
# A batched build's database names the batches, not the files: tidy reads one configured unbatched with the
# same settings beside it (configured only; nothing is built there).
if grep -q '/Unity/unity_' "$build/compile_commands.json"; then
  settings=()
  while IFS= read -r entry; do settings+=("-D$entry"); done < <(grep -E \
    '^(CMAKE_BUILD_TYPE|CMAKE_CXX_COMPILER|CMAKE_CXX_FLAGS[A-Z_]*|BUSLINE_[A-Z_]+):' "$build/CMakeCache.txt")
  cmake -S . -B "$build/tidy-db" -G Ninja "${settings[@]}" -DCMAKE_UNITY_BUILD=OFF >/dev/null
  build=$build/tidy-db
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
# The compile database is GCC's: clang does not know some of its warning options.
jobs=$(nproc)
((jobs > 8)) && jobs=8
checks=()
[[ ${BUSLINE_TIDY_FAST:-} == 1 ]] && checks=(-checks=-clang-analyzer-*)
run-clang-tidy -quiet -j "$jobs" -p "$build" -extra-arg=-Wno-unknown-warning-option "${checks[@]}" \
    "$PWD/src/engine/.*\.cpp$" >"$out" 2>&1 || status=$?
# Its output carries colour codes even into a file.
sed -i 's/\x1b\[[0-9;]*m//g' "$out"
if grep -E ': (warning|error):' "$out"; then
    echo "tidy: findings above" >&2
    exit 1
fi
if ((status)); then
    tail -20 "$out" >&2
    echo "tidy: clang-tidy failed" >&2
    exit 1
fi
echo "tidy: src/engine is clean"
