# shellcheck shell=bash
# How the comparisons of two builds run a program through a scripted tour, sourced by
# scripts/reference-run.sh, scripts/cross-check.sh and scripts/wasm-same-output.sh. Both sides of a
# comparison run with the same arguments in a folder of the same shape, so that every byte they
# write can be compared as it is: the output paths are relative to the run's folder, and a message
# that names one of them reads the same on both sides.

# programCommand BUILD_DIR PROGRAM: prints the command that runs the built tree's PROGRAM: the
# emulator its CMake cache names (CMAKE_CROSSCOMPILING_EMULATOR), if any, then the executable.
programCommand() {
    local dir=$1 program=$2 emulator
    if [ ! -x "$dir/bin/$program" ] || [ ! -f "$dir/CMakeCache.txt" ]; then
        echo "$0: $dir is not a built tree (no bin/$program or CMakeCache.txt)" >&2
        return 2
    fi
    emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$dir/CMakeCache.txt" | tr ';' ' ')
    echo "$emulator $(cd "$dir" && pwd)/bin/$program"
}

# tourRun DIR PAD_SCRIPT REGION DUMP_EVERY COMMAND...: runs COMMAND through the tour PAD_SCRIPT (a
# full path) in REGION, in DIR made anew: every DUMP_EVERYth frame in DIR/frames, the host files in
# DIR/host, the GS trace in DIR/trace.gs, the console text in DIR/stdout.txt and DIR/stderr.txt.
tourRun() {
    local dir=$1 script=$2 region=$3 every=$4
    shift 4
    rm -rf "$dir"
    mkdir -p "$dir/frames" "$dir/host"
    (cd "$dir" && "$@" --headless --region "$region" --pad-script "$script" --dump frames --dump-every "$every" \
        --host-dir host --gs-trace trace.gs >stdout.txt 2>stderr.txt </dev/null)
}
