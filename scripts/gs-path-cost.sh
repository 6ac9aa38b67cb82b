#!/usr/bin/env bash
# Instructions a primitive on the GS thread's path from the GIF data to the drawing workers' queue,
# counted by callgrind (deterministic; it serialises the threads) over one bench-gs benchmark: each
# function's own instructions, wherever inlined, divided by the primitives the benchmark draws. Not a
# test.
#
# Usage: scripts/gs-path-cost.sh [-p PRIMITIVES] [-f FILTER] [-o OUT] [BENCH]
#   BENCH defaults to build/release/bin/bench-gs; FILTER to the 17-pixel textured triangles on four
#   threads, sent as A+D packets (RGBAQ, ST, XYZ2 a vertex), PRIMITIVES to the 16940 they draw.
#   -o keeps callgrind's output in OUT (else a scratch file, removed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
primitives=16940
filter='BilinearTrianglesOfSize/px:17/threads:4'
out=
while getopts "p:f:o:h" option; do
    case $option in
    p) primitives=$OPTARG ;;
    f) filter=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '2,10p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
bench=${1:-$root/build/release/bin/bench-gs}
keep=$out
[ -n "$out" ] || out=$(mktemp /tmp/gs-path-cost.XXXXXX)
valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" --benchmark_filter="$filter" \
    --benchmark_min_time=0 >/dev/null 2>&1
callgrind_annotate --auto=no --threshold=100 "$out" 2>/dev/null | awk -v n="$primitives" '
    # "COUNT (PERCENT)  FILE:FUNCTION [OBJECT]": the function between the file and its arguments.
    /^ *[0-9,]+ / {
        count = $1; gsub(",", "", count)
        line = $0; sub(/^[^:]*:/, "", line); sub(/\(.*/, "", line)
        sub(/^.*host::gs::/, "", line)
        if (line ~ /^(Gs::State::(packedRun|writeGeneral|write(Rgbaq|St|Xyz2)|queueVertex|drawQueued)|BandDrawer::draw|BandPlanner::(decide|admit|clashes)|BandQueue::(add|bin|closeRun|chooseBands|open|handOff|publish|ringFollowers)|footprintOf)$/)
            self[line] += count
    }
    END {
        for (f in self) { printf "%8.1f  %s\n", self[f] / n, f; total += self[f] }
        printf "%8.1f  the path, instructions a primitive\n", total / n
    }' | sort -k2
[ -n "$keep" ] || rm -f "$out"
