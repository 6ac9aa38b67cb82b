#!/usr/bin/env bash
# Checks that two builds of the demo produce the same bytes: what the GS receives (--gs-trace) in a
# scripted tour of both modes in both regions, the frames and host files of that tour, and the
# files of the built-in attract run (--out). A cross build's programs run through the emulator its
# CMake cache names (CMAKE_CROSSCOMPILING_EMULATOR), e.g. qemu-mipsel-static. The reference build's
# runs of the tour are made once and kept in its tree (scripts/reference-run.sh); --reference makes
# them and compares nothing, so that they are there before several comparisons start.
# Usage: scripts/cross-check.sh REFERENCE_BUILD_DIR OTHER_BUILD_DIR | --reference REFERENCE_BUILD_DIR
#   e.g. scripts/cross-check.sh build/release build/mipsel
# Exit status: 0 the same, 1 some output differs, 2 a build or a run is unusable.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
source "$(dirname "$0")/options.sh"
source "$(dirname "$0")/runs.sh"
[ $# -eq 2 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
tour=$(cd "$here/.." && pwd)/tests/tours/builds.pad
dumpEvery=30

# Makes or finds the reference build's ($1) run of the tour in region $2 and prints its folder.
referenceRun() {
    "$here/reference-run.sh" "$1/bin/quarnel-demo" "$tour" "$2" "$dumpEvery"
}
if [ "$1" = --reference ]; then
    referenceRun "$2" ntsc >/dev/null &
    ntsc=$!
    referenceRun "$2" pal >/dev/null
    wait $ntsc
    exit
fi

reference=$(programCommand "$1" quarnel-demo) || exit 2
other=$(programCommand "$2" quarnel-demo) || exit 2
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-cross-check.XXXXXX")

# The attract run of one build's demo ($1: the command) in the folder $2.
attractRun() {
    mkdir -p "$2"
    # shellcheck disable=SC2086 # the emulator's words, then the executable
    (cd "$2" && $1 --headless --out files >stdout.txt 2>stderr.txt </dev/null)
}

# The other build's runs: every case concurrently, beside the reference build's.
pids=()
for region in ntsc pal; do
    # shellcheck disable=SC2086 # the emulator's words, then the executable
    tourRun "$work/other/$region" "$tour" "$region" "$dumpEvery" $other &
    pids+=($!)
done
attractRun "$other" "$work/other/attract-run" &
pids+=($!)
attractRun "$reference" "$work/reference/attract-run" &
pids+=($!)
referenceStatus=0
declare -A folder
for region in ntsc pal; do
    folder[$region]=$(referenceRun "$1" "$region") || referenceStatus=$?
done
otherStatus=0
for pid in "${pids[@]}"; do
    wait "$pid" || otherStatus=$?
done
if [ $referenceStatus -ne 0 ] || [ $otherStatus -ne 0 ]; then
    echo "$0: a run failed (reference status $referenceStatus, other $otherStatus); the output is in $work" >&2
    exit 2
fi
# The reference build's tour runs stand in $work/reference beside its attract run.
for region in ntsc pal; do
    ln -s "${folder[$region]}" "$work/reference/$region"
done

differences=$(
    cd "$work"
    { (cd reference && find -L . -type f) && (cd other && find . -type f); } | sort -u | while read -r f; do
        if [ ! -f "reference/$f" ] || [ ! -f "other/$f" ]; then
            echo "  ${f#./}: written by one build only"
        elif ! cmp -s "reference/$f" "other/$f"; then
            echo "  ${f#./}: differs ($(cmp "reference/$f" "other/$f" 2>&1 | head -n 1 | sed 's/.*: //'))"
        fi
    done
)
files=$(cd "$work/reference" && find -L . -type f | wc -l)
if [ -n "$differences" ]; then
    echo "cross-check: $1 and $2 differ; both outputs are in $work:"
    echo "$differences"
    exit 1
fi
for f in ntsc/trace.gs pal/trace.gs; do
    [ -s "$work/reference/$f" ] || { echo "$0: $f is empty; output in $work" >&2; exit 2; }
done
echo "cross-check: $1 and $2 give the same bytes ($files files: GS traces, frames, host files, attract run)"
rm -rf "$work"
