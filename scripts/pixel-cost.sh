#!/usr/bin/env bash
# Instructions per textured pixel: one screen of bilinear, perspective-textured triangles of PX pixels
# each (17 by default, the shapes mode's), drawn on one thread by bench-gs under callgrind. Prints the
# instructions inside the triangle drawing (set-up and pixels) and inside the kernel's rows
# (drawTriangleRows: its constants, the edge walk and the pixels, the rows inline), each per pixel
# of the screen, and the set-up before the kernel per triangle. -k chooses the kernel set (sse2, avx2
# or auto, the default: the processor's best). Not a test.
#
# Usage: scripts/pixel-cost.sh [-p PX] [-k SET] [BENCH]
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/options.sh"

px=17
kernels=auto
while getopts "p:k:h" option; do
    case $option in
    p) px=$(wholeNumber p "$OPTARG") ;;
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
