#!/usr/bin/env bash
# One Google Benchmark program against another build of it (another commit's, say), in one run: the
# two take turns for a number of rounds, so that both see the same machine, and for every benchmark
# the least and the median CPU time of each, and their ratios (this over base), are printed. On a
# busy machine the least time is the steadier figure. Benchmarks are paired by name; one that only
# one of the two has is named on stderr.
#
# Usage: scripts/bench-compare.sh [-n ROUNDS] [-f FILTER] [-t SECONDS] [-s] BASE_PROGRAM PROGRAM
#   e.g. scripts/bench-compare.sh -n 15 -f 'ShapesFrame/draw:0' ../base/build/release/bin/bench-demo \
#            build/release/bin/bench-demo
#   -s pairs the names without their /threads:1 and /real_time parts (other thread counts keep
#      theirs), so that a benchmark on one thread pairs with an older build's of the same name that
#      had no thread count.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
source "$(dirname "$0")/options.sh"
source "$(dirname "$0")/timing.sh"

rounds=10
filter=.
seconds=0.2
strip=0
while getopts "n:f:t:sh" option; do
    case $option in
    n) rounds=$(wholeNumber n "$OPTARG") ;;
    f) filter=$OPTARG ;;
    t) seconds=$(seconds t "$OPTARG") ;;
    s) strip=1 ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage
base=$1
tree=$2
for program in "$base" "$tree"; do
    needs -x "benchmark program" "$program"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Appends "KEY CPU_TIME UNIT NAME" per benchmark of one run of $1 to $2. The key pairs the
# benchmark with the other program's: its name, or with -s its name less any /threads:1 and
# /real_time part.
runOnce() {
    if ! "$1" --benchmark_filter="$filter" --benchmark_min_time="$seconds" --benchmark_format=csv \
        >"$scratch/csv" 2>"$scratch/err"; then
        echo "$0: $1 failed:" >&2
        cat "$scratch/err" >&2
        exit 1
    fi
    awk -F, -v strip="$strip" '/^"/ {
        gsub(/"/, "", $1)
        key = $1
        if (strip) {
            n = split($1, part, "/")
            key = part[1]
            for (i = 2; i <= n; ++i)
                if (part[i] != "threads:1" && part[i] != "real_time")
                    key = key "/" part[i]
        }
        print key, $4, $5, $1
    }' "$scratch/csv" >>"$2"
}

# Two benchmarks of one program under one key would be timed as one: ends the run naming them.
oneNamePerKey() {
    awk -v program="$2" -v script="$0" '!(($1, $4) in seen) {
        seen[$1, $4] = 1
        if ($1 in name) {
            printf "%s: -s makes %s and %s of %s one benchmark\n", script, name[$1], $4, program
            exit 1
        }
        name[$1] = $4
    }' "$1" >&2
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
oneNamePerKey "$scratch/base" "$base"
oneNamePerKey "$scratch/tree" "$tree"

# Whether one file has times under one key.
has() {
    awk -v key="$2" '$1 == key { found = 1; exit } END { exit !found }' "$1"
}

# The least and the median of one key's times in one file.
stats() {
    awk -v key="$2" '$1 == key { print $2 }' "$1" | leastAndMedian
}

echo "$rounds rounds each; CPU time per iteration, least and median; ratio = this tree / base"
printf "%-40s %12s %12s %7s %12s %12s %7s\n" benchmark "base least" least ratio "base median" median ratio
awk '!($1 in seen) { seen[$1] = 1; print $1, $3, $4 }' "$scratch/tree" | while read -r key unit name; do
    has "$scratch/base" "$key" || {
        echo "$0: $name is not in $base" >&2
        continue
    }
    read -r baseLeast baseMedian < <(stats "$scratch/base" "$key")
    read -r least median < <(stats "$scratch/tree" "$key")
    awk -v n="$name" -v u="$unit" -v bl="$baseLeast" -v bm="$baseMedian" -v l="$least" -v m="$median" 'BEGIN {
        printf "%-40s %10.4g%-2s %10.4g%-2s %7.3f %10.4g%-2s %10.4g%-2s %7.3f\n", n, bl, u, l, u, l / bl, bm, u, m, u, m / bm
    }'
done
awk -v script="$0" -v tree="$tree" 'NR == FNR { inTree[$1] = 1; next }
    !($1 in inTree) && !($4 in named) { named[$4] = 1; printf "%s: %s is not in %s\n", script, $4, tree }' \
    "$scratch/tree" "$scratch/base" >&2
