#!/usr/bin/env bash
# Installs the Debian packages the build, tests and game need (chromium and node for the browser test); skips
# apt when all are present. Without root or sudo it names the missing packages and fails.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libsqlite3-dev nlohmann-json3-dev libcli11-dev libfmt-dev
          libbox2d-dev libsimdjson-dev libstb-dev fonts-dejavu-core libgtest-dev libgmock-dev libbenchmark-dev
          python3 clang-tidy clang-16 libclang-rt-16-dev libsdl2-dev libsdl2-mixer-dev libepoxy-dev libimgui-dev xvfb xauth
          libgl1-mesa-dri ccache mold python3-cairo chromium nodejs)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: missing Debian packages: ${missing[*]}" >&2
    echo "deps.sh: neither root nor sudo here; as root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
