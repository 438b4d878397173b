#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan), replays the committed corpus, then fuzzes each
# target for SECONDS (default 600), as many at once as there are cores.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: scene script adsim store level input font png
#                                              (default: all)
# New inputs go to build/clang/fuzz-corpus/TARGET (not committed); a crash leaves its input in
# build/clang/fuzz-crashes/TARGET and makes the script fail. Copy a reproducer into fuzz/corpus/TARGET once
# its fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(scene script adsim store level input font png)

if [[ ! -x build/clang/fuzz/scene_fuzz || "${BUSLINE_FUZZ_NO_BUILD:-}" != 1 ]]; then
  cmake --preset clang >/dev/null
  cmake --build --preset clang --target "${targets[@]/%/_fuzz}"
fi

fuzz_one() {
  local target=$1 seconds=$2 bin=build/clang/fuzz/$1_fuzz
  local work=build/clang/fuzz-corpus/$target crashes=build/clang/fuzz-crashes/$target
  mkdir -p "$work" "$crashes"
  # Every committed input must pass as it is (the reproducers of fixed faults among them).
  if ! "$bin" fuzz/corpus/"$target"/* >"build/clang/fuzz-$target-replay.log" 2>&1; then
    echo "fuzz: $target: a committed input fails (build/clang/fuzz-$target-replay.log)" >&2
    tail -30 "build/clang/fuzz-$target-replay.log" >&2
    return 1
  fi
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$work" fuzz/corpus/"$target" >"build/clang/fuzz-$target.log" 2>&1; then
    echo "fuzz: $target: found a fault (build/clang/fuzz-$target.log, input in $crashes)" >&2
    grep -E "ERROR|runtime error|SUMMARY" "build/clang/fuzz-$target.log" | head -20 >&2
    return 1
  fi
  echo "fuzz: $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/clang/fuzz-$target.log" | grep -o '[0-9]*$') runs in ${seconds}s, no fault"
}
export -f fuzz_one

jobs=$(nproc 2>/dev/null || echo 2)
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} "$seconds"
