#!/usr/bin/env bash
# One Google Benchmark program against another build of it (another commit's, say), in one run: the
# two take turns for a number of rounds, so that both see the same machine, and for every benchmark
# the least and the median CPU time of each, and their ratios (this over base), are printed. On a
# busy machine the least time is the steadier figure.
#
# Usage: scripts/bench-compare.sh [-n ROUNDS] [-f FILTER] [-t SECONDS] BASE_PROGRAM PROGRAM
#   e.g. scripts/bench-compare.sh -n 15 -f 'ShapesFrame/draw:0' ../base/build/release/bin/bench-demo \
#            build/release/bin/bench-demo
set -euo pipefail

usage() {
    echo "usage: $0 [-n ROUNDS] [-f FILTER] [-t SECONDS] BASE_PROGRAM PROGRAM" >&2
    exit 2
}

rounds=10
filter=.
seconds=0.2
while getopts "n:f:t:h" option; do
    case $option in
    n)
        [[ $OPTARG =~ ^[1-9][0-9]*$ ]] || {
            echo "$0: -n takes a whole number of 1 or more, not '$OPTARG'" >&2
            exit 2
        }
        rounds=$OPTARG
        ;;
    f) filter=$OPTARG ;;
    t)
        [[ $OPTARG =~ ^[0-9]*\.?[0-9]+$ ]] || {
            echo "$0: -t takes a number of seconds, not '$OPTARG'" >&2
            exit 2
        }
        seconds=$OPTARG
        ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage
base=$1
tree=$2
for program in "$base" "$tree"; do
    [ -x "$program" ] || {
        echo "$0: no benchmark program $program" >&2
        exit 1
    }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Appends "NAME CPU_TIME UNIT" per benchmark of one run of $1 to $2.
runOnce() {
    if ! "$1" --benchmark_filter="$filter" --benchmark_min_time="$seconds" --benchmark_format=csv \
        >"$scratch/csv" 2>"$scratch/err"; then
        echo "$0: $1 failed:" >&2
        cat "$scratch/err" >&2
        exit 1
    fi
    awk -F, '/^"/ { gsub(/"/, "", $1); print $1, $4, $5 }' "$scratch/csv" >>"$2"
}

: >"$scratch/base"
: >"$scratch/tree"
for ((i = 0; i < rounds; ++i)); do
    runOnce "$base" "$scratch/base"
    runOnce "$tree" "$scratch/tree"
done
[ -s "$scratch/tree" ] || {
    echo "$0: no benchmark matches '$filter'" >&2
    exit 1
}

# The least and the median of one benchmark's times in one file.
stats() {
    awk -v name="$2" '$1 == name { print $2 }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "$rounds rounds each; CPU time per iteration, least and median; ratio = this tree / base"
printf "%-40s %12s %12s %7s %12s %12s %7s\n" benchmark "base least" least ratio "base median" median ratio
awk '!($1 in seen) { seen[$1] = 1; print $1, $3 }' "$scratch/tree" | while read -r name unit; do
    read -r baseLeast baseMedian < <(stats "$scratch/base" "$name")
    read -r least median < <(stats "$scratch/tree" "$name")
    [ -n "$baseLeast" ] || {
        echo "$0: $name is not in $base" >&2
        continue
    }
    awk -v n="$name" -v u="$unit" -v bl="$baseLeast" -v bm="$baseMedian" -v l="$least" -v m="$median" 'BEGIN {
        printf "%-40s %10.4g%-2s %10.4g%-2s %7.3f %10.4g%-2s %10.4g%-2s %7.3f\n", n, bl, u, l, u, l / bl, bm, u, m, u, m / bm
    }'
done
