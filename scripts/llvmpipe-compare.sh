#!/usr/bin/env bash
# One frame of the textured shapes drawn by the emulated GS and by Mesa's llvmpipe (through OSMesa,
# scripts/install-deps.sh llvmpipe), on each thread count, taking turns for a number of rounds: the
# least and the median of the per-frame times of each, and their ratio GS / llvmpipe. The frame is
# recorded from a scripted run of the demo; bench/llvmpipe/compare_llvmpipe.cpp says what of the
# work the two share. Builds the release preset's programs when they are out of date. Not a test.
#
# Usage: scripts/llvmpipe-compare.sh [-n ROUNDS] [-f FRAMES] [-r FRAME] [-t "THREAD COUNTS"] [-c "CPUS ..."]
#   -f  frames drawn and timed in each run (after 5 untimed ones)
#   -r  the frame of the recorded run to draw (the run is FRAME frames long)
#   -c  one processor list for each thread count, in the same order, each run pinned to its count's
#       list with taskset: -t "1 4" -c "1 0-3"
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/options.sh"
source "$(dirname "$0")/timing.sh"

usage() {
    echo "usage: $0 [-n ROUNDS] [-f FRAMES] [-r FRAME] [-t \"THREAD COUNTS\"] [-c \"CPUS ...\"]" >&2
    exit 2
}

rounds=7
frames=200
frame=300
counts="1 4"
cpuLists=
while getopts "n:f:r:t:c:h" option; do
    case $option in
    n) rounds=$(wholeNumber n "$OPTARG") ;;
    f) frames=$(wholeNumber f "$OPTARG") ;;
    r) frame=$(wholeNumber r "$OPTARG") ;;
    t) counts=$(threadCounts t "$OPTARG") ;;
    c) cpuLists=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || usage
read -r -a countList <<<"$counts"
pins=()
if [ -n "$cpuLists" ]; then
    read -r -a pins <<<"$cpuLists"
    [ "${#pins[@]}" -eq "${#countList[@]}" ] || {
        echo "$0: -c gives ${#pins[@]} processor lists for ${#countList[@]} thread counts" >&2
        exit 2
    }
    for list in "${pins[@]}"; do processorList c "$list" >/dev/null; done
fi

build=$root/build/release
[ -f "$build/CMakeCache.txt" ] || (cd "$root" && cmake --preset release >/dev/null)
cmake --build "$build" --target quarnel-demo compare-llvmpipe >/dev/null || {
    echo "$0: the build failed; without OSMesa there is no compare-llvmpipe (scripts/install-deps.sh llvmpipe)" >&2
    exit 1
}
demo=$build/bin/quarnel-demo
compare=$build/bin/compare-llvmpipe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$demo" --headless --pad-script "$root/tests/tours/textured.pad" --frames "$frame" --gs-trace "$work/trace.gst" \
    --gs-trace-uncompressed --host-dir "$work" >/dev/null 2>"$work/stderr" || {
    echo "$0: the recorded run failed:" >&2
    cat "$work/stderr" >&2
    exit 1
}

: >"$work/times"
for ((i = 0; i < rounds; ++i)); do
    for k in "${!countList[@]}"; do
        n=${countList[$k]}
        pin=()
        [ ${#pins[@]} -eq 0 ] || pin=(taskset -c "${pins[$k]}")
        for renderer in gs llvmpipe; do
            us=$("${pin[@]}" "$compare" "$work/trace.gst" "$frame" "$renderer" "$n" "$frames" 2>"$work/stderr") || {
                echo "$0: the $renderer run on $n threads failed:" >&2
                cat "$work/stderr" >&2
                exit 1
            }
            echo "$renderer $n $us" >>"$work/times"
        done
    done
done

# The least and the median of one renderer's per-frame times on one thread count, in microseconds.
stats() {
    awk -v r="$1" -v n="$2" '$1 == r && $2 == n { print $3 }' "$work/times" | leastAndMedian
}

"$compare" "$work/trace.gst" "$frame" --describe
echo "frame $frame of the textured shapes, $frames frames a run, $rounds rounds${cpuLists:+, thread counts $counts on processors $cpuLists}"
printf "%7s %12s %12s %12s %12s %9s %9s\n" threads "GS least" "GS median" "lp least" "lp median" "least" "median"
for n in "${countList[@]}"; do
    read -r gsLeast gsMedian < <(stats gs "$n")
    read -r lpLeast lpMedian < <(stats llvmpipe "$n")
    awk -v n="$n" -v gl="$gsLeast" -v gm="$gsMedian" -v ll="$lpLeast" -v lm="$lpMedian" 'BEGIN {
        printf "%7d %10.1fus %10.1fus %10.1fus %10.1fus %9.3f %9.3f\n", n, gl, gm, ll, lm, gl / ll, gm / lm
    }'
done
echo "ratio: GS / llvmpipe per-frame time (below 1: the GS is faster)"
