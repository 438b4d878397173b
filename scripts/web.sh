#!/usr/bin/env bash
# Busline in the browser, built with Debian's emscripten.
#   scripts/web.sh build   libraries from Debian's source packages, then build/web/busline-sim.js (node) and
#                          the page in build/web/site/
#   scripts/web.sh serve   serves build/web/site on 127.0.0.1 (PORT, default 8080)
#   scripts/web.sh sim     only what the headless runner needs: build/web/busline-sim.js
#   scripts/web.sh test    the headless runner's traces under node against the native ones; with --browser (or
#                          BUSLINE_WEB_BROWSER=1) also the page in Debian's chromium through npm's puppeteer-core
# The library sources come through apt with a private source list and lists folder, so the machine's apt
# configuration is never changed; their versions are those of the native -dev packages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
web=$root/build/web
deps=$root/build/web-deps
prefix=$deps/prefix
jobs=${BUSLINE_JOBS:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

need() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]] && ! command -v sudo >/dev/null; then
    echo "web.sh: missing packages: ${missing[*]} (install them as root)" >&2
    exit 1
  fi
  local sudo_cmd=""
  [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
}

# A deb-src line for every deb source the machine already uses, in a list of our own.
apt_sources() {
  mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial"
  python3 - "$deps/apt/sources.list" <<'EOF'
import glob, re, sys
lines = []
for path in glob.glob('/etc/apt/sources.list.d/*.sources'):
    for block in open(path).read().split('\n\n'):
        fields = {}
        for line in block.splitlines():
            if ':' in line and not line.lstrip().startswith('#'):
                key, value = line.split(':', 1)
                fields[key.strip()] = value.strip()
        if 'deb' not in fields.get('Types', 'deb').split() or 'URIs' not in fields:
            continue
        signed = f"[signed-by={fields['Signed-By']}] " if fields.get('Signed-By') else ''
        for uri in fields['URIs'].split():
            for suite in fields.get('Suites', '').split():
                lines.append(f"deb-src {signed}{uri} {suite} {fields.get('Components', 'main')}")
for path in ['/etc/apt/sources.list'] + glob.glob('/etc/apt/sources.list.d/*.list'):
    try:
        for line in open(path):
            if re.match(r'\s*deb\s', line):
                lines.append(re.sub(r'^\s*deb\s', 'deb-src ', line.strip()))
    except OSError:
        pass
open(sys.argv[1], 'w').write('\n'.join(dict.fromkeys(lines)) + '\n')
EOF
}

apt_private() {
  apt-get -o Dir::Etc::SourceList="$deps/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$deps/apt/lists" -o Dir::Cache="$deps/apt/cache" \
    -o APT::Sandbox::User="$(id -un)" "$@"
}

# Source package and version of an installed -dev package.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

fetch_sources() {
  local stamp=$deps/src/.fetched
  [[ -f $stamp ]] && return 0
  apt_sources
  apt_private update >/dev/null
  mkdir -p "$deps/src"
  (cd "$deps/src" &&
    for dev in libsdl2-dev libbox2d-dev libsqlite3-dev libsimdjson-dev; do
      apt_private source --download-only "$(source_of "$dev")" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
      pkg=$(source_of "$dev"); pkg=${pkg%%=*}
      tarball=$(ls "${pkg}"_*.orig.tar.* | grep -v -- '-www' | head -1)
      mkdir -p "$pkg" && tar -xf "$tarball" -C "$pkg" --strip-components=1
    done)
  touch "$stamp"
}

emcmake_lib() { # name, source dir, extra cmake arguments...
  local name=$1 src=$2
  shift 2
  [[ -f $deps/build/$name/.installed ]] && return 0
  emcmake cmake -S "$src" -B "$deps/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$deps/build/$name" -j "$jobs" >/dev/null
  cmake --install "$deps/build/$name" >/dev/null
  touch "$deps/build/$name/.installed"
}

build_libs() { # [sim]: only the runner's libraries
  fetch_sources
  mkdir -p "$prefix/include" "$prefix/lib"
  emcmake_lib box2d "$deps/src/box2d" -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF
  emcmake_lib simdjson "$deps/src/simdjson" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=OFF
  build_sqlite
  [[ ${1:-} == sim ]] && return 0
  build_sdl2
}

build_sdl2() {
  # SDL's own configuration for this platform (SDL_config_emscripten.h, chosen by SDL_config.h), so none of
  # its CMake's probes: each is a compile and link by emcc, and they took four of the page's ten minutes on
  # two cores. The sources are the platform's drivers and the dummy ones that configuration names; the game
  # mixes its own sounds, so no SDL_mixer.
  [[ -f $prefix/lib/libSDL2.a ]] && return 0
  local s=$deps/src/libsdl2 o=$deps/build/sdl2
  rm -rf "$o" && mkdir -p "$o"
  (cd "$s/src" && ls ./*.c atomic/*.c audio/*.c audio/{disk,dummy,emscripten}/*.c cpuinfo/*.c dynapi/*.c \
    events/*.c file/*.c filesystem/emscripten/*.c haptic/*.c haptic/dummy/*.c hidapi/*.c joystick/*.c \
    joystick/emscripten/*.c libm/*.c loadso/dlopen/*.c locale/*.c locale/emscripten/*.c misc/*.c \
    misc/emscripten/*.c power/*.c power/emscripten/*.c render/*.c render/*/*.c sensor/*.c sensor/dummy/*.c \
    stdlib/*.c thread/*.c thread/generic/*.c timer/*.c timer/unix/*.c video/*.c video/yuv2rgb/*.c \
    video/emscripten/*.c) >"$o/sources"
  # A few files to each emcc, whose start-up is a good part of a small file's compile. No two share a name.
  (cd "$o" && sed "s|^|$s/src/|" sources | xargs -n 12 -P "$jobs" emcc -c -O2 -DNDEBUG -I"$s/include" \
    -Wno-warn-absolute-paths)
  emar rcs "$o/libSDL2.a" "$o"/*.o
  mkdir -p "$prefix/include/SDL2"
  cp "$s"/include/*.h "$prefix/include/SDL2/"
  mv "$o/libSDL2.a" "$prefix/lib/"
}

build_sqlite() {
  # SQLite's tree makes its one-file build with the host compiler and tclsh, then emcc compiles that file.
  if [[ ! -f $prefix/lib/libsqlite3.a ]]; then
    local s=$deps/build/sqlite3
    mkdir -p "$s"
    (cd "$s" && [[ -f sqlite3.c ]] || { "$deps/src/sqlite3/configure" >/dev/null && make -j "$jobs" sqlite3.c >/dev/null; })
    emcc -O2 -c "$s/sqlite3.c" -o "$s/sqlite3.o" -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=0
    emar rcs "$prefix/lib/libsqlite3.a" "$s/sqlite3.o"
    cp "$s/sqlite3.h" "$prefix/include/"
  fi
  # Header-only libraries: the headers of the installed native packages, which are the same for wasm. Copied
  # with their times and only when they changed: fresh copies made every object that includes them stale.
  for h in nlohmann CLI fmt stb; do
    diff -rq "/usr/include/$h" "$prefix/include/$h" >/dev/null 2>&1 ||
      { rm -rf "${prefix:?}/include/$h" && cp -a "/usr/include/$h" "$prefix/include/$h"; }
  done
}

build_game() { # [target]
  emcmake cmake --preset web -DBUSLINE_WEB_PREFIX="$prefix" >/dev/null
  cmake --build --preset web -j "$jobs" ${1:+--target "$1"}
}

packages=(emscripten tcl dpkg-dev python3 ninja-build cmake sox libsdl2-dev libbox2d-dev libsqlite3-dev
          libsimdjson-dev nlohmann-json3-dev libcli11-dev libfmt-dev libstb-dev)

case ${1:-build} in
  build)
    need "${packages[@]}"
    build_libs
    build_game
    ;;
  sim)
    need "${packages[@]}"
    build_libs sim
    build_game busline-sim
    ;;
  serve)
    cd "$web/site"
    exec python3 -m http.server --bind 127.0.0.1 "${PORT:-8080}"
    ;;
  test)
    # One trace on every platform: each shipped script and the autopilot's play give the same bytes under
    # node as natively. Then the page in a real browser.
    native=${BUSLINE_NATIVE_SIM:-$root/build/release/busline-sim}
    [[ -x $native ]] || { cmake --preset release >/dev/null && cmake --build --preset release -j "$jobs" >/dev/null; }
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    status=0
    # Each script with the flags the docs run it with; a new one gets a long run from the boot scene.
    declare -A flags=([menu-loop]="--seconds 90" [full-game]="--seconds 3000" [ad-test-panel]="--seconds 30"
                      [level0-dropoff]="--scene GamePlay --set Levels=0 --seconds 70")
    for script in assets/scripts/*.json; do
      name=$(basename "$script" .json)
      read -ra args <<<"${flags[$name]:---seconds 1000}"
      "$native" --prefs :memory: --script "$script" "${args[@]}" --quiet --trace "$out/native-$name.jsonl" \
        2>/dev/null || true
      node "$web/busline-sim.js" --assets assets --prefs :memory: --script "$script" "${args[@]}" --quiet \
        --trace "$out/web-$name.jsonl" 2>/dev/null || true
      if cmp -s "$out/native-$name.jsonl" "$out/web-$name.jsonl" && [[ -s $out/native-$name.jsonl ]]; then
        echo "web: $name: the same trace under node ($(wc -l <"$out/native-$name.jsonl") events)"
      else
        echo "web: $name: the trace under node differs from the native one" >&2
        cmp "$out/native-$name.jsonl" "$out/web-$name.jsonl" >&2 || true
        status=1
      fi
    done
    "$native" --prefs :memory: play >"$out/native-play.txt" 2>&1 || true
    node "$web/busline-sim.js" --assets assets --prefs :memory: play >"$out/web-play.txt" 2>&1 || true
    if cmp -s "$out/native-play.txt" "$out/web-play.txt"; then
      echo "web: play: the same ten levels under node"
    else
      echo "web: play differs under node:" >&2
      diff "$out/native-play.txt" "$out/web-play.txt" >&2 || true
      status=1
    fi
    if [[ ${2:-} == --browser || ${BUSLINE_WEB_BROWSER:-} == 1 ]]; then
      need chromium nodejs
      # Some node packages bring npm with them; Debian's own comes apart.
      command -v npm >/dev/null || need npm
      # The committed lockfile, from npm's cache when it holds it.
      (cd "$root/tests/web" && npm ci --prefer-offline --no-audit --no-fund >/dev/null)
      node "$root/tests/web/smoke.mjs" "$web/site" "$web/screens" || status=1
    fi
    exit $status
    ;;
  *)
    echo "usage: scripts/web.sh build|serve|test" >&2
    exit 2
    ;;
esac
