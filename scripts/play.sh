#!/usr/bin/env bash
# Installs what is missing, builds the release runner and plays the default scene headless.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target busline-sim
exec build/release/busline-sim "$@"
