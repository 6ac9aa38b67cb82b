#!/usr/bin/env bash
# Runs the WebAssembly demo under node with a pad script (tests/tours/exports.pad unless one is named)
# through both modes, in both regions, and compares every dumped frame, every host file, the GS
# trace and the console output byte for byte with the native demo's run of the same tour, which is
# made once and kept in the release build's tree (scripts/reference-run.sh). Builds the release and
# wasm presets first (installing what is missing), unless QUARNEL_NO_BUILD is set. --reference
# makes the native runs and compares nothing, so that they are there before other checks start.
# Usage: scripts/wasm-same-output.sh [--reference] [PAD_SCRIPT]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/runs.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
reference_only=0
[ "${1:-}" = --reference ] && reference_only=1 && shift
script=$(realpath "${1:-$root/tests/tours/exports.pad}")
minimum_frames=${QUARNEL_SAME_OUTPUT_FRAMES:-600}
if [ -z "${QUARNEL_NO_BUILD:-}" ]; then
    scripts/install-deps.sh
    cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
    [ "$reference_only" = 1 ] || { cmake --preset wasm >/dev/null && cmake --build --preset wasm >/dev/null; }
fi
# The native run in REGION ($1), made or found; prints its folder.
native() {
    scripts/reference-run.sh build/release/bin/quarnel-demo "$script" "$1" 1
}
if [ "$reference_only" = 1 ]; then
    native ntsc >/dev/null &
    ntsc=$!
    native pal >/dev/null
    wait $ntsc
    exit
fi
node_demo=$root/build/wasm/bin/quarnel-demo.js
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for region in ntsc pal; do
    a=$(native "$region") || exit 1
    b="$work/$region-node"
    tourRun "$b" "$script" "$region" 1 node "$node_demo" || {
        echo "$region node: the run failed:" >&2
        cat "$b/stderr.txt" >&2
        exit 1
    }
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
