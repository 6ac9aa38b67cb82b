#!/usr/bin/env bash
# Exec-to-first-frame of the shipped executable against the demo executable it carries: each runs
# `--headless --frames 1` (start-up, one frame, exit), the two taking turns so that both see the
# same machine, and the medians give the ratio.
#
# Usage: scripts/startup-time.sh [-n RUNS] [BIN_DIR]   (defaults: 40 runs each, build/release/bin)
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
source "$(dirname "$0")/options.sh"
source "$(dirname "$0")/timing.sh"

runs=40
while getopts "n:h" option; do
    case $option in
    n) runs=$(wholeNumber n "$OPTARG") ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release/bin}
needs -d folder "$bin"
bin=$(cd "$bin" && pwd) # the runs happen elsewhere
for program in quarnel quarnel-demo; do
    needs -x executable "$bin/$program" "(build the release preset first)"
done

# The runs happen in a scratch folder: nothing the demo writes lands in the tree.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Microseconds from exec to exit of one run; a run that fails ends the measurement.
timeRun() {
    local start end
    start=${EPOCHREALTIME/./}
    if ! "$1" --headless --frames 1 >/dev/null 2>"$scratch/err"; then
        echo "$0: $1 --headless --frames 1 failed:" >&2
        cat "$scratch/err" >&2
        exit 1
    fi
    end=${EPOCHREALTIME/./}
    echo $((end - start))
}

# One run of each first, so that both are in the page cache.
timeRun "$bin/quarnel" >/dev/null
timeRun "$bin/quarnel-demo" >/dev/null
: >"$scratch/shipped"
: >"$scratch/demo"
for ((i = 0; i < runs; ++i)); do
    timeRun "$bin/quarnel" >>"$scratch/shipped"
    timeRun "$bin/quarnel-demo" >>"$scratch/demo"
done
read -r _ shipped < <(leastAndMedian <"$scratch/shipped")
read -r _ demo < <(leastAndMedian <"$scratch/demo")
awk -v s="$shipped" -v d="$demo" -v n="$runs" 'BEGIN {
    printf "exec to first frame, median of %d runs each\n", n
    printf "  quarnel-demo  %8.2f ms\n", d / 1000
    printf "  quarnel       %8.2f ms\n", s / 1000
    printf "  ratio         %8.2f\n", s / d
}'
