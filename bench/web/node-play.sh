#!/usr/bin/env bash
# The autopilot's ten levels (`busline-sim play`) under node beside the native runner, in one run: each is run
# RUNS times (default 5), alternating, and the medians are compared. Needs build/release/busline-sim and
# build/web/busline-sim.js (scripts/web.sh sim).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-5}
native=${BUSLINE_NATIVE_SIM:-build/release/busline-sim}
web=build/web/busline-sim.js
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
n=() w=()
for ((i = 0; i < runs; i++)); do
  n+=("$(seconds "$native" --prefs :memory: play)")
  w+=("$(seconds node "$web" --assets assets --prefs :memory: play)")
done
nm=$(printf '%s\n' "${n[@]}" | median)
wm=$(printf '%s\n' "${w[@]}" | median)
printf 'busline-sim play, ten levels, median of %d: native %.2f s, node %.2f s, ratio %.2fx\n' "$runs" "$nm" "$wm" \
  "$(echo "$wm / $nm" | bc -l)"
