#!/usr/bin/env bash
# A program of one's own against an installed Quarnel, as the README's "Your own program" has it:
# installs an already-built tree (default build/release) into a scratch prefix, builds the example
# cube from a folder outside the project that holds its source and a CMakeLists.txt of four lines,
# and runs it and its self-extracting form headless to the example's golden frame. Builds only the
# example.
# Usage: scripts/example-install-test.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
jobs=${QUARNEL_JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "installing $build into a scratch prefix ..." >&2
cmake --install "$build" --prefix "$work/prefix" >/dev/null

mkdir "$work/cube"
cp "$root/examples/cube/cube.cpp" "$work/cube/"
cat >"$work/cube/CMakeLists.txt" <<'LISTS'
cmake_minimum_required(VERSION 3.25)
project(cube CXX)
find_package(Quarnel 1.0 REQUIRED)
quarnel_add_program(cube SOURCES cube.cpp TITLE "Spinning cube")
LISTS

echo "building the example against it ..." >&2
cmake -S "$work/cube" -B "$work/cube/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cube/build" -j "$jobs"

golden=$root/examples/cube/tests/golden
for program in cube cube-packed; do
    run=$work/run-$program
    mkdir "$run"
    (cd "$run" && "$work/cube/build/$program" --headless --pad-script "$golden/frame-00030.pad" --frames 30 \
        --dump frames --dump-every 30 >/dev/null)
    if ! cmp -s "$run/frames/frame-00030.png" "$golden/frame-00030.png"; then
        echo "example-install-test: $program's frame 30 differs from $golden/frame-00030.png" >&2
        exit 1
    fi
done
echo "example-install-test: the installed Quarnel builds the example, and it draws its golden frame" >&2
