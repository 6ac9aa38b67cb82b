#!/usr/bin/env bash
# Runs the native demo and the WebAssembly demo under node with the same pad script through both
# modes, in both regions, and compares every dumped frame, every host file and the GS trace byte
# for byte. Builds the release and wasm presets first (installing what is missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
script=${1:-$root/scripts/wasm/tour.pad}
minimum_frames=${QUARNEL_SAME_OUTPUT_FRAMES:-600}
if [ -z "${QUARNEL_NO_BUILD:-}" ]; then
    scripts/install-deps.sh
    cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
    cmake --preset wasm >/dev/null && cmake --build --preset wasm >/dev/null
fi
native=build/release/bin/quarnel-demo
node_demo=build/wasm/bin/quarnel-demo.js
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for region in ntsc pal; do
    for build in native node; do
        dir="$work/$region-$build"
        mkdir -p "$dir/frames" "$dir/host"
        command=("$native")
        [ "$build" = node ] && command=(node "$node_demo")
        "${command[@]}" --headless --region "$region" --pad-script "$script" --dump "$dir/frames" \
            --host-dir "$dir/host" --gs-trace "$dir/gs.trace" >"$dir/stdout" 2>"$dir/stderr" || {
            echo "$region $build: the run failed:" >&2
            cat "$dir/stderr" >&2
            exit 1
        }
    done
    a="$work/$region-native" b="$work/$region-node"
    frames=$(find "$a/frames" -name 'frame-*.png' | wc -l)
    files=$(find "$a/host" -type f | wc -l)
    if ! diff -r "$a" "$b" >/dev/null; then
        echo "$region: the node build differs from the native build:" >&2
        diff -rq "$a" "$b" | head -n 20 >&2
        status=1
    elif [ "$frames" -lt "$minimum_frames" ]; then
        echo "$region: only $frames frames (at least $minimum_frames wanted)" >&2
        status=1
    else
        echo "$region: $frames frames, $files host files, the GS trace and the console output identical"
    fi
done
exit $status
