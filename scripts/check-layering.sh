#!/usr/bin/env bash
# The layering rules: only the engine's .cpp files and the apps include third-party or operating-system
# headers (tests, benchmarks and fuzz targets may include what they need), and each engine and gameplay folder
# includes only the folders its row below allows, so the folders form no loop. Prints each offending line and
# fails if there is one.
# usage: check-layering.sh SOURCE_DIR | --self-test
set -euo pipefail

readonly THIRD_PARTY='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](box2d/|sqlite3|nlohmann/|simdjson|fmt/|CLI/|SDL|GL/|epoxy/|imgui|stb_|spdlog/|sys/|unistd\.h|fcntl\.h|spawn\.h|pthread\.h|dlfcn\.h|windows\.h)'

# Which folders each folder may include besides itself. Gameplay folders may include the whole engine, the
# engine nothing above it; neither sees the apps. A new folder needs a row.
declare -rA ENGINE_ALLOWED=(
    [base]="" [platform]="" [sdk]="" [store]="base" [core]="base platform store"
    [script]="base core store" [input]="base core script" [physics]="base core input script"
    [audio]="base core platform" [device]="base core platform" [ui]="base core script"
    [view]="base core physics ui script" [sim]="base core device platform script sdk store"
)
declare -rA GAME_ALLOWED=(
    [progress]="" [characters]="progress" [ads]="progress" [services]="ads progress"
    [frontend]="ads services progress" [levels]="ads characters services progress"
)

# Prints "FILE:LINE: TEXT (why)" for each include of a folder FILE's folder may not include.
check_directions() {
    local root=$1 bad=0 file rel layer folder allowed line text target sub why
    while IFS= read -r -d '' file; do
        rel=${file#"$root"/}
        IFS=/ read -r _ layer folder _ <<<"$rel"
        if [[ $layer == engine ]]; then
            [[ -v ENGINE_ALLOWED[$folder] ]] || { echo "$rel: engine/$folder has no row in the table"; bad=1; continue; }
            allowed=${ENGINE_ALLOWED[$folder]}
        else
            folder=$layer
            [[ -v GAME_ALLOWED[$folder] ]] || { echo "$rel: $folder has no row in the table"; bad=1; continue; }
            allowed=${GAME_ALLOWED[$folder]}
        fi
        while IFS=: read -r line text; do
            target=${text#*\"}
            IFS=/ read -r target sub _ <<<"${target%%\"*}"
            [[ -d $root/src/$target ]] || continue # a third-party header: the rule above covers it
            why=
            if [[ $layer == engine ]]; then
                if [[ $target != engine ]]; then
                    why="the engine includes only engine headers"
                elif [[ $sub != "$folder" && " $allowed " != *" $sub "* ]]; then
                    why="engine/$folder may not include engine/$sub"
                fi
            elif [[ $target != engine && $target != "$folder" && " $allowed " != *" $target "* ]]; then
                why="$folder may not include $target"
            fi
            [[ -n $why ]] && { echo "$rel:$line: $text ($why)"; bad=1; }
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$file")
    done < <(find "$root/src" -path "$root/src/app" -prune -o -path "$root/src/*/*" -type f \
                 \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inl' \) -print0)
    return $bad
}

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
    check_directions "$root" || bad=1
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
    mkdir -p "$tmp"/src/{characters,engine/store,engine/base}
    printf '#include "characters/AI.h"\n#include "levels/Good.h"\n' > "$tmp/src/levels/Up.cpp"
    echo '#include "engine/base/Log.h"' > "$tmp/src/engine/store/Store.cpp"
    echo '#include "engine/store/Store.h"' > "$tmp/src/engine/core/World.cpp"
    check "$tmp" >/dev/null || { echo "self-test: a clean tree was refused" >&2; return 1; }
    echo '  #  include <fmt/format.h>' > "$tmp/src/engine/core/Log.h"
    echo '#include "SDL2/SDL.h"' > "$tmp/src/levels/Bad.cpp"
    echo '#include <sys/types.h>' > "$tmp/src/engine/device/App.h"
    local out
    if out=$(check "$tmp"); then echo "self-test: third-party includes went unnoticed" >&2; return 1; fi
    [[ $(grep -c . <<<"$out") == 3 && $out == *src/engine/core/Log.h:1:* && $out == *src/levels/Bad.cpp:1:* &&
        $out == *src/engine/device/App.h:1:* ]] ||
        { echo "self-test: expected the two headers and the gameplay file, got:"$'\n'"$out" >&2; return 1; }
    rm "$tmp/src/engine/core/Log.h" "$tmp/src/levels/Bad.cpp" "$tmp/src/engine/device/App.h"
    # Against the table: a loop back down the engine, the engine or a gameplay folder reaching up, a new
    # folder without a row.
    echo '#include "engine/core/World.h"' > "$tmp/src/engine/store/Keys.h"
    echo '#include "levels/GameManager.h"' > "$tmp/src/engine/core/Bad.cpp"
    echo '#include "levels/GameManager.h"' > "$tmp/src/characters/PassengerAI.cpp"
    echo '#include "app/common/Game.h"' > "$tmp/src/levels/App.cpp"
    mkdir -p "$tmp/src/extras" && echo '' > "$tmp/src/extras/New.h"
    if out=$(check "$tmp"); then echo "self-test: includes against the table went unnoticed" >&2; return 1; fi
    [[ $(grep -c . <<<"$out") == 5 && $out == *"src/engine/store/Keys.h:1:"*"(engine/store may not include engine/core)"* &&
        $out == *"src/engine/core/Bad.cpp:1:"*"(the engine includes only engine headers)"* &&
        $out == *"src/characters/PassengerAI.cpp:1:"*"(characters may not include levels)"* &&
        $out == *"src/levels/App.cpp:1:"*"(levels may not include app)"* &&
        $out == *"src/extras/New.h: extras has no row in the table"* ]] ||
        { echo "self-test: expected four includes and a folder without a row, got:"$'\n'"$out" >&2; return 1; }
}

if [[ ${1:-} == --self-test ]]; then
    self_test
elif check "$(cd "${1:?usage: check-layering.sh SOURCE_DIR | --self-test}" && pwd)"; then
    :
else
    echo "includes against the layering rules (see above)" >&2
    exit 1
fi
