#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test; then
# the same tests built by clang with the checks GCC lacks (float-cast-overflow, implicit conversions), with the
# benchmarks and fuzz targets built too, while clang-tidy goes over the engine beside it; then each fuzz target
# replays its corpus and fuzzes for a bounded time; then the browser build's runner is checked against the
# native one under node and its page is played in a real browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan "$@"
cmake --preset clang >/dev/null
# Tidy reads the asan build's compile database and prints only its findings, at its end; CI leaves out the
# path-sensitive analyzer, three quarters of tidy's time (scripts/tidy.sh alone runs it).
BUSLINE_TIDY_FAST=1 scripts/tidy.sh build/asan &
tidy=$!
trap 'kill "$tidy" 2>/dev/null || true' EXIT
status=0
# The runs that drive the whole game by autopilot or render screens run in the first build only: their game
# code runs under clang's checks in AutopilotCompletesEveryLevel and ContentCheck, and on two cores they would
# double the second build's test time.
heavy='LevelPilotTest.BothDrivers|WholeGameRunnerTest|WindowScreens|LevelToolsRunnerTest|CheckTest.SceneFaults|CheckTest.EveryPicture'
{ cmake --build --preset clang && ctest --preset clang -E "$heavy" "$@"; } || status=$?
wait "$tidy" || status=$((status ? status : $?))
trap - EXIT
((status == 0)) || exit "$status"
BUSLINE_FUZZ_NO_BUILD=1 scripts/fuzz.sh "${BUSLINE_FUZZ_SECONDS:-35}"
# The browser build: its headless runner under node gives the native runner's traces byte for byte, and the
# page plays from boot to a level in Debian's chromium on a desktop and on a phone.
scripts/web.sh build
BUSLINE_NATIVE_SIM=build/asan/busline-sim scripts/web.sh test --browser
