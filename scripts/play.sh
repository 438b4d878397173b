#!/usr/bin/env bash
# Installs what is missing, builds the release programs and plays: in a window where there is a display,
# headless (the timeline printed) where there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  cmake --build --preset release --target busline busline-sim
  [[ -x build/release/busline ]] && exec build/release/busline "$@"
fi
cmake --build --preset release --target busline-sim
exec build/release/busline-sim "$@"
