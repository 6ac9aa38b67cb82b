#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build's tests, the 32-bit little-endian MIPS
# build's tests under qemu with a byte-for-byte comparison of its output against the release
# build's, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the GS's drawing
# threads under ThreadSanitizer (the golden scenes, the shared-memory traces and a short demo tour), a
# long soak of the demo on both builds, each fuzz target for a bounded time, and the WebAssembly
# build: its unit tests under node, its output against the native build's, and the page in a browser.
#
# The release build comes first, since every later check compares with it or runs its programs,
# then the native runs of the scripted tours that the other builds' output is compared with.
# The rest is five lanes that need nothing of each other: mipsel, asan (then the soak), tsan, fuzz
# and wasm. With four processors or more they run side by side, each lane's output shown whole when
# it ends; with fewer, one after the other, where a second lane would only take processors from the
# first. Every stage prints what it took ("-- STAGE: N s") and the suite ends with the list.
#
# What the stages took on two processors (taskset -c 0,1, the others busy; 22 min in all):
#   release build 100 s, tests 12 s, own program 2 s, native reference runs 12 s;
#   mipsel build 105 s, tests 107 s, cross-check 22 s;
#   asan build 112 s, tests 61 s, soak 101 s;
#   tsan build 36 s, golden scenes and shared-memory traces 10 s, tour 3 s;
#   fuzz build 34 s, fuzzers 184 s (two at a time, 60 s each);
#   wasm build 370 s (each test program a whole-program link), tests 14 s, node programs 5 s,
#   against native 15 s, browser 31 s and 6 s.
# The native reference runs were made by the lanes' comparisons before, the NTSC tour twice:
# measured alone on two processors, against native went from 43 s to 17 s, browser from 43 s to
# 33 s and the cross-check from 24 s to 21 s.

set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh mipsel wasm
jobs=$(nproc)
fuzz_seconds=${QUARNEL_FUZZ_SECONDS:-60}
state=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-test-XXXXXX")
trap 'rm -rf "$state"' EXIT
side_by_side=0
[ "$jobs" -ge 4 ] && side_by_side=1
# Side by side, the lanes share the processors: each build and test run takes a part of them.
lane_jobs=$jobs
[ "$side_by_side" = 1 ] && lane_jobs=$(((jobs + 2) / 3))

# stage NAME COMMAND...: runs COMMAND and notes how long it took.
stage() {
    local name=$1 start
    shift
    start=$(date +%s)
    "$@"
    local took=$(($(date +%s) - start))
    echo "-- $name: $took s"
    echo "$name: $took s" >>"$state/timings"
}

# build PRESET JOBS [TARGETS...]: configures and builds one preset, the given targets or all.
build() {
    local preset=$1 jobs=$2 targets=()
    shift 2
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}

# Tests that start a built program run it behind qemu-mipsel-static (QUARNEL_TEST_WRAPPER).
mipsel_lane() {
    echo "== mipsel build and tests (qemu-mipsel-static), output compared with the release build's"
    stage "mipsel build" build mipsel "$lane_jobs"
    stage "mipsel tests" ctest --preset mipsel -j "$lane_jobs"
    stage "mipsel cross-check" scripts/cross-check.sh build/release build/mipsel
}

asan_lane() {
    echo "== asan build and tests, then the soak: a long random pad script on the release and asan builds"
    stage "asan build" build asan "$lane_jobs"
    stage "asan tests" ctest --preset asan -j "$lane_jobs"
    stage "soak" scripts/soak.sh
}

tsan_tour() {
    local tour status=0
    tour=$(mktemp -d)
    (cd "$tour" && TSAN_OPTIONS=halt_on_error=1:exitcode=66 "$OLDPWD/build/tsan/bin/quarnel-demo" --headless \
        --gs-threads 4 --pad-script "$OLDPWD/tests/tours/modes.pad" --frames 460 >/dev/null) || status=$?
    rm -rf "$tour"
    return $status
}
tsan_lane() {
    echo "== tsan: golden scenes, the shared-memory traces on 2 to 8 threads and a demo tour drawn on four threads"
    stage "tsan build" build tsan "$lane_jobs" gs_golden_test gs_bands_test gs_hazards_test quarnel-demo
    stage "tsan golden scenes and shared-memory traces" ctest --preset tsan -R '^(GoldenImages\.|Hazards\.SharedMemory)'
    stage "tsan demo tour" tsan_tour
}

fuzz_one() {
    local fuzzer=$1 corpus seeds status=0
    corpus=$(mktemp -d)
    seeds="tests/fuzz-seeds/$(basename "$fuzzer")"
    [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/
    "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 -print_final_stats=1 "$corpus" \
        >"$state/$(basename "$fuzzer").log" 2>&1 || status=$?
    rm -rf "$corpus"
    return $status
}
# As many fuzzers at a time as the lane has processors, each for the whole of its time.
fuzz_all() {
    local fuzzers=(build/fuzz/bin/fuzz-*) running fuzzer entry status=0 i
    [ -e "${fuzzers[0]}" ] || { echo "no fuzz targets were built" >&2; return 1; }
    for ((i = 0; i < ${#fuzzers[@]}; i += lane_jobs)); do
        running=()
        for fuzzer in "${fuzzers[@]:i:lane_jobs}"; do
            fuzz_one "$fuzzer" &
            running+=("$!:$fuzzer")
        done
        for entry in "${running[@]}"; do
            fuzzer=${entry#*:}
            wait "${entry%%:*}" || { echo "$(basename "$fuzzer") failed" >&2; status=1; }
            echo "-- $(basename "$fuzzer")"
            tail -n 5 "$state/$(basename "$fuzzer").log"
        done
    done
    return $status
}
fuzz_lane() {
    echo "== fuzz targets, ${fuzz_seconds} s each"
    stage "fuzz build" build fuzz "$lane_jobs" fuzzers
    stage "fuzzers" fuzz_all
}

# The unit tests run under node. A WebAssembly test cannot start another program, so the tests that
# start the built programs (label `programs`) are left out there and run instead from the release
# build against the node build's programs, behind node; the node build's frames, trace and files are
# also compared with the native build's. The host file device's own tables need the kernel's file
# calls (flock, O_PATH, openat2, file-size limits), which node's file system does not give, but the
# host folder swapped during a run is checked against the node build's demo too; and the
# WebAssembly build draws on one thread, so the thread tests are left out too.
node_programs() {
    local node=(env QUARNEL_TEST_WRAPPER=node QUARNEL_TEST_PROGRAMS="$PWD/build/wasm/bin" QUARNEL_TEST_PROGRAM_SUFFIX=.js)
    "${node[@]}" ctest --preset release -j "$lane_jobs" -L '^programs$'
    # Of the host folder's fault cases, only the folder swapped during a run runs on node too.
    "${node[@]}" ctest --preset release -j "$lane_jobs" -R '^HostFolder\.TheFolderSwapped'
}
wasm_lane() {
    echo "== wasm build, unit tests under node, output against the native build, the page in a browser"
    stage "wasm build" build wasm "$lane_jobs"
    stage "wasm tests" ctest --preset wasm -j "$lane_jobs"
    stage "node programs" node_programs
    stage "wasm against native" env QUARNEL_NO_BUILD=1 scripts/wasm-same-output.sh
    stage "browser" node --experimental-websocket scripts/wasm/browser-test.mjs build/wasm/web \
        build/release/bin/quarnel-demo tests/tours/exports.pad
    stage "browser, the example's page" node --experimental-websocket scripts/wasm/browser-test.mjs \
        build/wasm/web/cube build/release/bin/cube examples/cube/tests/browser.pad --program
}

echo "== release build and tests, and a program of one's own built against the installed release build"
stage "release build" build release "$jobs"
stage "release tests" ctest --preset release -j "$jobs"
# A program of one's own against the installed release build: only the example is built.
stage "own program against the installed build" scripts/example-install-test.sh build/release

# The native runs of the scripted tours that the mipsel and wasm lanes compare with, made here once
# and kept in build/release (scripts/reference-run.sh), so that the lanes only read them.
references() {
    local pids=() pid status=0
    scripts/cross-check.sh --reference build/release &
    pids+=($!)
    QUARNEL_NO_BUILD=1 scripts/wasm-same-output.sh --reference &
    pids+=($!)
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    return $status
}
stage "native reference runs" references

lanes=(mipsel asan tsan fuzz wasm)
failed=()
# Each lane runs in a subshell of its own that ends at its first failure (a subshell on the left of
# || would ignore errexit, so each is waited for instead).
if [ "$side_by_side" = 1 ]; then
    echo "== the lanes ${lanes[*]} side by side on $jobs processors ($lane_jobs jobs each); each shown when it ends"
    pids=()
    for lane in "${lanes[@]}"; do
        ("${lane}_lane") >"$state/$lane.out" 2>&1 &
        pids+=("$!")
    done
    for i in "${!lanes[@]}"; do
        status=0
        wait "${pids[$i]}" || status=$?
        cat "$state/${lanes[$i]}.out"
        [ "$status" = 0 ] || failed+=("${lanes[$i]}")
    done
else
    for lane in "${lanes[@]}"; do
        ("${lane}_lane") &
        wait $! || failed+=("$lane")
    done
fi

echo "== what each stage took"
cat "$state/timings"
if [ ${#failed[@]} -gt 0 ]; then
    echo "== failed: ${failed[*]}" >&2
    exit 1
fi
echo "== all tests passed"
