#!/usr/bin/env bash
# The layering rule: only the engine's .cpp files and the apps include third-party or operating-system
# headers (tests, benchmarks and fuzz targets may include what they need). Prints each offending line and
# fails if there is one.
# usage: check-layering.sh SOURCE_DIR | --self-test
set -euo pipefail

readonly THIRD_PARTY='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](box2d/|sqlite3|nlohmann/|simdjson|fmt/|CLI/|SDL|GL/|epoxy/|imgui|stb_|spdlog/|sys/|unistd\.h|fcntl\.h|spawn\.h|pthread\.h|dlfcn\.h|windows\.h)'

check() {
    local root=$1 bad=0 file rel
    while IFS= read -r -d '' file; do
        rel=${file#"$root"/}
        case $rel in
            src/engine/*.cpp | src/app/*) continue ;;
        esac
        if grep -nE "$THIRD_PARTY" "$file" | sed "s|^|$rel:|"; then bad=1; fi
    done < <(find "$root" \( -name .git -o -name 'build*' -o -path "$root/tests" -o -path "$root/bench" -o -path "$root/fuzz" \) -prune \
                 -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inl' \) \
                 -print0)
    return $bad
}

self_test() {
    local tmp
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' RETURN
    mkdir -p "$tmp"/src/{engine/core,engine/device,engine/physics,levels,app/sim} "$tmp"/tests "$tmp"/bench
    echo '#include <box2d/box2d.h>' > "$tmp/src/engine/physics/Physics.cpp"
    echo '#include <CLI/CLI.hpp>' > "$tmp/src/app/sim/main.cpp"
    echo '#include <nlohmann/json.hpp>' > "$tmp/tests/T.cpp"
    echo '#include <sqlite3.h>' > "$tmp/bench/B.cpp"
    echo '#include <unistd.h>' > "$tmp/src/engine/device/App.cpp"
    echo '#include "engine/core/World.h"' > "$tmp/src/levels/Good.cpp"
    check "$tmp" >/dev/null || { echo "self-test: a clean tree was refused" >&2; return 1; }
    echo '  #  include <fmt/format.h>' > "$tmp/src/engine/core/Log.h"
    echo '#include "SDL2/SDL.h"' > "$tmp/src/levels/Bad.cpp"
    echo '#include <sys/types.h>' > "$tmp/src/engine/device/App.h"
    local out
    if out=$(check "$tmp"); then echo "self-test: third-party includes went unnoticed" >&2; return 1; fi
    [[ $(grep -c . <<<"$out") == 3 && $out == *src/engine/core/Log.h:1:* && $out == *src/levels/Bad.cpp:1:* &&
        $out == *src/engine/device/App.h:1:* ]] ||
        { echo "self-test: expected the two headers and the gameplay file, got:"$'\n'"$out" >&2; return 1; }
}

if [[ ${1:-} == --self-test ]]; then
    self_test
elif check "$(cd "${1:?usage: check-layering.sh SOURCE_DIR | --self-test}" && pwd)"; then
    :
else
    echo "third-party or system includes outside the engine's .cpp files and the apps (see above)" >&2
    exit 1
fi
