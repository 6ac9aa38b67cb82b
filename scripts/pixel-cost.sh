#!/usr/bin/env bash
# Instructions per textured pixel: one screen of bilinear, perspective-textured triangles of PX pixels
# each (17 by default, the shapes mode's), drawn on one thread by bench-gs under callgrind. Prints the
# instructions inside the triangle drawing (set-up and pixels) and inside the kernel's rows
# (drawTriangleRows: its constants, the edge walk and the pixels, the rows inline), each per pixel
# of the screen, and the set-up before the kernel per triangle. -k chooses the kernel set (sse2, avx2
# or auto, the default: the processor's best).
# -r FRAME counts the demo's own frame FRAME of the textured shapes instead, as llvmpipe-compare.sh
# records it, replayed on one thread by compare-llvmpipe (built with OSMesa): its textured kernel's
# rows per pixel of its textured triangles (their area on the screen), the set-up before the kernel
# per triangle (textured or not), and the two together for the textured triangles, their set-up
# taken at that mean. The frames before FRAME are played too: the counts are the difference of runs
# drawing FRAME 11 times and once. Not a test.
#
# Usage: scripts/pixel-cost.sh [-p PX] [-k SET] [-r FRAME] [BENCH]
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/options.sh"

px=17
kernels=auto
frame=
while getopts "p:k:r:h" option; do
    case $option in
    p) px=$(wholeNumber p "$OPTARG") ;;
    r) frame=$(wholeNumber r "$OPTARG") ;;
    k)
        case $OPTARG in
        sse2 | avx2 | auto) kernels=$OPTARG ;;
        *)
            echo "$0: -k takes sse2, avx2 or auto, not '$OPTARG'" >&2
            exit 2
            ;;
        esac
        ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || usage
bench=${1:-$root/build/release/bin/bench-gs}
needs -x "benchmark program" "$bench"
needsValgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$frame" ]; then
    [ "$frame" -ge 1 ] || {
        echo "$0: -r takes a frame from 1, not $frame" >&2
        exit 2
    }
    build=$(dirname "$(dirname "$bench")")
    demo=$build/bin/quarnel-demo compare=$build/bin/compare-llvmpipe
    needs -x "demo program" "$demo"
    needs -x "compare-llvmpipe (built with OSMesa: scripts/install-deps.sh llvmpipe)" "$compare"
    "$demo" --headless --pad-script "$root/tests/tours/textured.pad" --frames "$frame" --gs-trace "$work/trace.gst" \
        --gs-trace-uncompressed --host-dir "$work" >/dev/null 2>"$work/stderr" || {
        echo "$0: the recorded run failed:" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    "$compare" "$work/trace.gst" "$frame" --describe >"$work/describe" || exit 1
    # Instructions inside the functions that match $1 over a replay drawing the frame $2 times after
    # the five untimed ones.
    replayed() {
        valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect="$1" \
            "$compare" --gs-kernels "$kernels" "$work/trace.gst" "$frame" gs 1 "$2" >/dev/null 2>"$work/stderr" || {
            echo "$0: callgrind run failed:" >&2
            cat "$work/stderr" >&2
            exit 1
        }
        awk '/^summary:/ { print $2 }' "$work/out"
    }
    triangles=$(($(replayed 'host::gs::drawTriangle(*' 11) - $(replayed 'host::gs::drawTriangle(*' 1)))
    textured='void host::gs::raster::*drawTriangleRows<*(host::gs::DrawState::TextureMode)2*'
    rows=$(($(replayed "$textured" 11) - $(replayed "$textured" 1)))
    untexturedRows='void host::gs::raster::*drawTriangleRows<*(host::gs::DrawState::TextureMode)0*'
    otherRows=$(($(replayed "$untexturedRows" 11) - $(replayed "$untexturedRows" 1)))
    python3 - "$work/describe" "$triangles" "$rows" "$otherRows" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
print(text.splitlines()[0])
counts = {kind: int(n) for n, kind in re.findall(r"(\d+) ([a-z, ]*triangles(?:, textured)?)", text)}
textured = sum(n for kind, n in counts.items() if kind.endswith("textured"))
every = sum(counts.values())
pixels = float(re.search(r"textured triangles cover (\d+) pixels", text).group(1))
total, rows, other = (int(v) / 10 for v in sys.argv[2:5])
setUp = (total - rows - other) / every
print(f"{textured} textured triangles covering {pixels:.0f} pixels, {every} triangles in all; a frame:")
print(f"textured kernel's rows: {rows / pixels:.1f} instructions a textured pixel")
print(f"set-up before:          {setUp:.0f} instructions a triangle")
print(f"textured in all:        {(rows + setUp * textured) / pixels:.1f} instructions a textured pixel")
PY
    exit 0
fi

filter="BM_BilinearTrianglesOfSize/px:$px/threads:1/"
# Instructions inside the functions that match $1, and the benchmark's counters, for one iteration.
collect() {
    valgrind --tool=callgrind --callgrind-out-file="$work/out.$2" --toggle-collect="$1" "$bench" \
        --gs-kernels "$kernels" --benchmark_filter="$filter" --benchmark_min_time=0 --benchmark_format=json \
        >"$work/json.$2" 2>"$work/stderr.$2" || {
        echo "$0: callgrind run failed:" >&2
        cat "$work/stderr.$2" >&2
        exit 1
    }
    awk '/^summary:/ { print $2 }' "$work/out.$2"
}
triangles=$(collect 'host::gs::drawTriangle(*' all)
# Each kernel set's code lies in a namespace of its own within host::gs::raster; a function
# template's name starts with its return type (a lambda's does not, and is counted within it).
rows=$(collect 'void host::gs::raster::*drawTriangleRows<*' rows)
python3 - "$work/json.all" "$triangles" "$rows" <<'PY'
import json, sys
run = next(b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration")
count = run["triangles"]
pixels = count * run["px_per_triangle"] * run["iterations"]
total, rows = int(sys.argv[2]), int(sys.argv[3])
print(f"{run['name']}: {run['iterations']} iteration(s), {count:.0f} triangles, {pixels:.0f} pixels")
print(f"triangle drawing: {total / pixels:.1f} instructions a pixel ({total} in all)")
print(f"kernel's rows:    {rows / pixels:.1f} instructions a pixel")
print(f"set-up before:    {(total - rows) / (count * run['iterations']):.0f} instructions a triangle")
PY
