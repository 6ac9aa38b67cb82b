#!/usr/bin/env bash
# Instructions a primitive on the GS thread's path from the GIF data to the drawing workers' queue:
# the A+D run, the register handlers, the vertex queue and the bands' decisions and queuing, counted
# by callgrind (deterministic; it serialises the threads) over one bench-gs benchmark, each function's
# own instructions wherever inlined, divided by the primitives drawn. By default the 17-pixel
# textured triangles on four threads (A+D packets: RGBAQ, ST, XYZ2 a vertex). -o keeps callgrind's
# output in OUT for callgrind_annotate. Not a test.
#
# Usage: scripts/gs-path-cost.sh [-f FILTER] [-o OUT] [BENCH]
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/options.sh"

filter='BM_BilinearTrianglesOfSize/px:17/threads:4/'
out=
while getopts "f:o:h" option; do
    case $option in
    f) filter=$OPTARG ;;
    o) out=$OPTARG ;;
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
[ -n "$out" ] || out=$work/out
valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" --benchmark_filter="$filter" \
    --benchmark_min_time=0 --benchmark_format=json >"$work/json" 2>"$work/stderr" || {
    echo "$0: callgrind run failed:" >&2
    cat "$work/stderr" >&2
    exit 1
}
primitives=$(python3 - "$work/json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
print(round(sum(b["triangles"] * b["iterations"] for b in runs)))
PY
)
echo "$primitives primitives"
# "COUNT (PERCENT)  FILE:FUNCTION [OBJECT]": the function's name between the file and its arguments.
callgrind_annotate --auto=no --threshold=100 "$out" 2>/dev/null | awk -v n="$primitives" '
    /^ *[0-9,]+ / {
        count = $1; gsub(",", "", count)
        name = $0; sub(/^[^:]*:/, "", name); sub(/\(.*/, "", name); sub(/^.*host::gs::/, "", name)
        if (name ~ /^(Gs::State::(packedRun|writeGeneral|write(Rgbaq|St|Xyz2)|queueVertex|primitiveMade|drawQueued)|BandDrawer::draw(Planned|Direct)?|BandPlanner::(decide|admit|clashes)|BandQueue::(add|bin|closeRun|chooseBands|open|handOff|publish|ringFollowers)|footprintOf)$/)
            own[name] += count
    }
    END {
        for (f in own) { printf "%8.1f  %s\n", own[f] / n, f; total += own[f] }
        printf "%8.1f  the path, instructions a primitive\n", total / n
    }' | LC_ALL=C sort -k2
