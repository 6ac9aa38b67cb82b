#!/usr/bin/env bash
# Whole headless demo runs drawn on 1, 2, 4 and 8 GS threads, in each display mode: the sparks, the
# textured shapes and the grid shapes (each spinning), and a tour of all three. The thread counts
# take turns for a number of rounds, so that all see the same machine; the least and the median
# wall time of each are printed with their ratio to the first count. Not a test.
#
# Usage: scripts/bands-speed.sh [-n ROUNDS] [-f FRAMES] [-t "THREAD COUNTS"] [-c CPUS] [-s] [-b BASE] [-m "MODES"] [PROGRAM]
#   -t counts may hold "default": a run with no --gs-threads, the program's own choice (e.g.
#      -c 2-3 -t "1 default": the default on two processors against one thread on the same two).
#   -m runs only these of the modes (sparks textured grid tour).
#   -c pins every run to the processors CPUS (taskset's list, e.g. 4-7 or 2,3).
#   -s runs each thread count N on as many processors, the first N of CPUS: N threads on N
#      processors against one thread on one (e.g. -c 2-5 -s -t "1 2 4").
#   -b runs another build of the demo (another commit's) beside each run, turn about, and adds each
#      count's ratio to it.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/options.sh"
source "$(dirname "$0")/timing.sh"

rounds=5
frames=2000
counts="1 2 4 8"
cpus=
scaled=
base=
modes="sparks textured grid tour"
while getopts "n:f:t:c:sb:m:h" option; do
    case $option in
    n) rounds=$(wholeNumber n "$OPTARG") ;;
    f) frames=$(wholeNumber f "$OPTARG") ;;
    t) counts=$(threadCountsOrDefault t "$OPTARG") ;;
    c) cpus=$(processorList c "$OPTARG") ;;
    s) scaled=1 ;;
    b) base=$OPTARG ;;
    m) modes=$(demoModes m "$OPTARG") ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || usage
program=${1:-$root/build/release/bin/quarnel-demo}
needs -x "demo program" "$program"
[ -z "$base" ] || needs -x "base program" "$base"
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
# With -s, the processors of CPUS one by one, for the first N of them.
processors=()
if [ -n "$scaled" ]; then
    [ -n "$cpus" ] || {
        echo "$0: -s needs the processors to run on (-c)" >&2
        exit 2
    }
    IFS=, read -r -a ranges <<<"$cpus"
    for range in "${ranges[@]}"; do
        for ((p = ${range%-*}; p <= ${range#*-}; ++p)); do processors+=("$p"); done
    done
    for n in $counts; do
        [ "$n" != default ] || {
            echo "$0: -s runs N threads on N processors, and the default chooses its own N" >&2
            exit 2
        }
        [ "$n" -le "${#processors[@]}" ] || {
            echo "$0: -s runs $n threads on $n processors, and -c $cpus has ${#processors[@]}" >&2
            exit 2
        }
    done
fi
# The pinning of a run on N threads.
pinFor() {
    if [ -n "$scaled" ]; then
        local list
        list=$(IFS=,; echo "${processors[*]:0:$1}")
        pin=(taskset -c "$list")
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: >"$work/times"
builds="program"
[ -n "$base" ] && builds="program base"
for ((i = 0; i < rounds; ++i)); do
    for mode in $modes; do
        for n in $counts; do
            pinFor "$n"
            threads=(--gs-threads "$n")
            [ "$n" = default ] && threads=()
            for build in $builds; do
                run=$program
                [ "$build" = base ] && run=$base
                start=$(date +%s%N)
                "${pin[@]}" "$run" --headless "${threads[@]}" --pad-script "$root/tests/tours/$mode.pad" --frames "$frames" \
                    --host-dir "$work" >/dev/null 2>"$work/stderr" || {
                    echo "$0: the $mode run of $run on $n threads failed:" >&2
                    cat "$work/stderr" >&2
                    exit 1
                }
                end=$(date +%s%N)
                echo "$mode $n $build $(((end - start) / 1000))" >>"$work/times"
            done
        done
    done
done

# The least and the median of one build's times of one mode on one thread count, in seconds.
stats() {
    awk -v m="$1" -v n="$2" -v b="${3:-program}" '$1 == m && $2 == n && $3 == b { print $4 / 1e6 }' "$work/times" |
        leastAndMedian
}

where=${cpus:+, on processors $cpus}
[ -n "$scaled" ] && where=", each count N on the first N of processors $cpus"
echo "$frames frames, $rounds rounds$where; wall time, least and median; ratio to the first thread count${base:+ and to $base}"
printf "%-9s %7s %9s %9s %7s %7s" mode threads least median "least" "median"
[ -n "$base" ] && printf " %9s %9s %7s %7s" "base" "base" "vs base" "vs base"
printf "\n"
for mode in $modes; do
    first=
    for n in $counts; do
        read -r least median < <(stats "$mode" "$n")
        [ -n "$first" ] || first="$least $median"
        read -r firstLeast firstMedian <<<"$first"
        awk -v m="$mode" -v n="$n" -v l="$least" -v md="$median" -v fl="$firstLeast" -v fm="$firstMedian" 'BEGIN {
            printf "%-9s %7s %8.3fs %8.3fs %7.3f %7.3f", m, n, l, md, l / fl, md / fm
        }'
        if [ -n "$base" ]; then
            read -r baseLeast baseMedian < <(stats "$mode" "$n" base)
            awk -v l="$least" -v md="$median" -v bl="$baseLeast" -v bm="$baseMedian" 'BEGIN {
                printf " %8.3fs %8.3fs %7.3f %7.3f", bl, bm, l / bl, md / bm
            }'
        fi
        printf "\n"
    done
done
