#!/usr/bin/env bash
# Installs what is missing, builds the release programs and plays: in a window where there is a display,
# headless (the timeline printed) where there is none. The programs land in build/release/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh || echo "play.sh: trying the build with what is installed" >&2
cmake --preset release >/dev/null
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  cmake --build --preset release --target busline busline-sim
  [[ -x build/release/busline ]] && exec build/release/busline "$@"
fi
# Headless: busline-sim plays, and the window's own flags (a window size, sound, screenshots, recording, the
# player's input) have nothing to act on, so they are left out with a note rather than refused.
args=()
dropped=()
while (($#)); do
  case $1 in
    --require-window)
      echo "play.sh: no display, and --require-window asks for a window" >&2
      exit 5 ;;
    --size | --screenshot | --record | --input-script)
      dropped+=("$1${2+ $2}"); shift; (($#)) && shift ;;
    --size=* | --screenshot=* | --record=* | --input-script=* | --silent | --stats | --headless)
      dropped+=("$1"); shift ;;
    *)
      args+=("$1"); shift ;;
  esac
done
((${#dropped[@]})) && echo "play.sh: no display; playing headless without the window's ${dropped[*]}" >&2
cmake --build --preset release --target busline-sim
exec build/release/busline-sim "${args[@]}"
