#!/usr/bin/env bash
# Checks that two builds of the demo produce the same bytes: what the GS receives (--gs-trace) in a
# scripted tour of both modes in both regions, the frames and host files of that tour, and the
# files of the built-in attract run (--out). A cross build's programs run through the emulator its
# CMake cache names (CMAKE_CROSSCOMPILING_EMULATOR), e.g. qemu-mipsel-static.
# Usage: scripts/cross-check.sh REFERENCE_BUILD_DIR OTHER_BUILD_DIR
#   e.g. scripts/cross-check.sh build/release build/mipsel
# Exit status: 0 the same, 1 some output differs, 2 a build or a run is unusable.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 REFERENCE_BUILD_DIR OTHER_BUILD_DIR" >&2
    exit 2
fi

# Prints the command that runs the build's demo: the emulator, if any, then the executable.
demoCommand() {
    local dir=$1 emulator
    if [ ! -x "$dir/bin/quarnel-demo" ] || [ ! -f "$dir/CMakeCache.txt" ]; then
        echo "$0: $dir is not a built tree (no bin/quarnel-demo or CMakeCache.txt)" >&2
        return 2
    fi
    emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$dir/CMakeCache.txt" | tr ';' ' ')
    echo "$emulator $(cd "$dir" && pwd)/bin/quarnel-demo"
}
reference=$(demoCommand "$1") || exit 2
other=$(demoCommand "$2") || exit 2

tour=$(cd "$(dirname "$0")/.." && pwd)/tests/tours/builds.pad
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-cross-check.XXXXXX")

# Runs one build's demo ($1: the command, $2: the output folder) through every case, concurrently.
runAll() {
    local command=$1 out=$2 region pids=() status=0
    for region in ntsc pal; do
        mkdir -p "$out/$region/host" "$out/$region/frames"
        $command --headless --region "$region" --pad-script "$tour" --host-dir "$out/$region/host" \
            --gs-trace "$out/$region/trace.gs" --dump "$out/$region/frames" --dump-every 30 \
            >"$out/$region/stdout.txt" 2>"$out/$region/stderr.txt" </dev/null &
        pids+=($!)
    done
    mkdir -p "$out/attract-run"
    (cd "$out/attract-run" && $command --headless --out files >stdout.txt 2>stderr.txt </dev/null) &
    pids+=($!)
    for pid in "${pids[@]}"; do
        wait "$pid" || status=$?
    done
    return $status
}

runAll "$reference" "$work/reference" &
referencePid=$!
otherStatus=0
runAll "$other" "$work/other" || otherStatus=$?
referenceStatus=0
wait "$referencePid" || referenceStatus=$?
if [ $referenceStatus -ne 0 ] || [ $otherStatus -ne 0 ]; then
    echo "$0: a run failed (reference status $referenceStatus, other $otherStatus); its output is in $work" >&2
    exit 2
fi

# The runs write their own folder names into their messages; compare them with the folder left out.
for side in reference other; do
    for f in "$work/$side"/*/stderr.txt; do
        sed -i "s|$work/$side|RUN|g" "$f"
    done
done

differences=$(
    cd "$work"
    { (cd reference && find . -type f) && (cd other && find . -type f); } | sort -u | while read -r f; do
        if [ ! -f "reference/$f" ] || [ ! -f "other/$f" ]; then
            echo "  ${f#./}: written by one build only"
        elif ! cmp -s "reference/$f" "other/$f"; then
            echo "  ${f#./}: differs ($(cmp "reference/$f" "other/$f" 2>&1 | head -n 1 | sed 's/.*: //'))"
        fi
    done
)
files=$(cd "$work/reference" && find . -type f | wc -l)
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
