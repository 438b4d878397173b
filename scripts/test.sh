#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer, runs every test, then
# clang-tidy over the engine; then the same tests built by clang with the checks GCC lacks (float-cast-overflow,
# implicit conversions), and each fuzz target replays its corpus and fuzzes for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan "$@"
scripts/tidy.sh build/asan
cmake --preset clang >/dev/null
cmake --build --preset clang
ctest --preset clang "$@"
BUSLINE_FUZZ_NO_BUILD=1 scripts/fuzz.sh "${BUSLINE_FUZZ_SECONDS:-35}"
