#!/usr/bin/env bash
# Frames a second of the node build against the native build in the sparks mode and the textured
# shapes viewer (spinning). Each figure is the difference of a short and a long headless run of the
# same pad script, so the set-up (building the meshes) is left out. Prints the ratios; not a test.
# Usage: scripts/wasm-speed.sh [FRAMES]   (QUARNEL_NO_BUILD=1 skips the builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
frames=${1:-600}
if [ -z "${QUARNEL_NO_BUILD:-}" ]; then
    scripts/install-deps.sh wasm
    cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
    cmake --preset wasm >/dev/null && cmake --build --preset wasm >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lead=60 # frames before the timed part: the mode is entered and set spinning

seconds() { # build script frames: the shortest of three runs, the others being the machine's noise
    local start end best=
    # Like for like: the node build draws on the calling thread alone.
    local command=(build/release/bin/quarnel-demo --gs-threads 1)
    [ "$1" = node ] && command=(node "${QUARNEL_NODE_DEMO:-build/wasm/bin/quarnel-demo.js}")
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        "${command[@]}" --headless --pad-script "$2" --frames "$3" --host-dir "$work" >/dev/null 2>"$work/stderr" || {
            echo "$1: the run failed:" >&2
            cat "$work/stderr" >&2
            exit 1
        }
        end=$(date +%s.%N)
        best=$(awk -v t="$(echo "$end - $start" | bc -l)" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
    done
    echo "$best"
}

for mode in sparks textured; do
    declare -A fps
    for build in native node; do
        short=$(seconds "$build" "tests/tours/$mode.pad" "$lead")
        long=$(seconds "$build" "tests/tours/$mode.pad" $((lead + frames)))
        fps[$build]=$(echo "$frames / ($long - $short)" | bc -l)
    done
    printf '%-7s native %7.1f fps   node %7.1f fps   node/native %.2f\n' "$mode" "${fps[native]}" "${fps[node]}" \
        "$(echo "${fps[node]} / ${fps[native]}" | bc -l)"
done
