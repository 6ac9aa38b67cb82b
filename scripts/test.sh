#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build's tests, the 32-bit little-endian MIPS
# build's tests under qemu with a byte-for-byte comparison of its output against the release
# build's, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the GS's drawing
# threads under ThreadSanitizer (the golden scenes, the shared-memory traces and a short demo tour), a
# long soak of the demo on both builds, each fuzz target for a bounded time, and the WebAssembly
# build: its unit tests under node, its output against the native build's, and the page in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh mipsel wasm
jobs=$(nproc)
fuzz_seconds=${QUARNEL_FUZZ_SECONDS:-60}

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

# Tests that start a built program run it behind qemu-mipsel-static (QUARNEL_TEST_WRAPPER).
echo "== mipsel build and tests (qemu-mipsel-static), output compared with the release build's"
cmake --preset mipsel >/dev/null
cmake --build --preset mipsel -j "$jobs"
ctest --preset mipsel -j "$jobs"
scripts/cross-check.sh build/release build/mipsel

echo "== asan build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== tsan: golden scenes, the shared-memory traces on 2 to 8 threads and a demo tour drawn on four threads"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target gs_golden_test gs_hazards_test quarnel-demo
ctest --preset tsan -R '^(GoldenImages\.|Hazards\.SharedMemory)'
tour=$(mktemp -d)
# The sparks, then the textured shapes (SELECT at 300), then the grid shapes (START at 400).
printf '%s\n' '0 -' '20 RIGHT' '40 -' '50 UP' '90 -' '100 CROSS' '101 -' '150 DOWN 128 128 220' \
    '200 - 30 220 90' '230 CIRCLE' '231 -' '260 L2' '261 -' '290 L2' '291 -' '300 SELECT' '301 -' \
    '320 - 200 40 10' '360 LEFT' '361 -' '380 CIRCLE' '381 -' '400 START' '401 -' '440 UP' >"$tour/tour.pad"
(cd "$tour" && TSAN_OPTIONS=halt_on_error=1:exitcode=66 "$OLDPWD/build/tsan/bin/quarnel-demo" --headless \
    --gs-threads 4 --pad-script tour.pad --frames 460 >/dev/null)
rm -rf "$tour"

echo "== soak: a long random pad script on the release and asan builds"
scripts/soak.sh

echo "== fuzz targets, ${fuzz_seconds} s each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
shopt -s nullglob
for fuzzer in build/fuzz/bin/fuzz-*; do
    corpus=$(mktemp -d)
    seeds="tests/fuzz-seeds/$(basename "$fuzzer")"
    [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/
    echo "-- $(basename "$fuzzer")"
    "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 -print_final_stats=1 "$corpus" 2>&1 | tail -n 5
    rm -rf "$corpus"
done
# The unit tests run under node. A WebAssembly test cannot start another program, so the tests that
# start the built programs are left out there (the preset's filter) and run instead from the release
# build against the node build's programs, behind node; the node build's frames, trace and files are
# also compared with the native build's. The host file device's own tables need the kernel's file
# calls (flock, O_PATH, openat2, file-size limits), which node's file system does not give; and the
# WebAssembly build draws on one thread, so the thread tests are left out too.
echo "== wasm build, unit tests under node, output against the native build, the page in a browser"
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$jobs"
ctest --preset wasm -j "$jobs"
QUARNEL_TEST_WRAPPER=node QUARNEL_TEST_PROGRAMS="$PWD/build/wasm/bin" QUARNEL_TEST_PROGRAM_SUFFIX=.js \
    ctest --preset release -j "$jobs" -R '^(DemoRun|Startup|PalRun|ScriptedTour|GsReplay)\.'
QUARNEL_NO_BUILD=1 scripts/wasm-same-output.sh
node --experimental-websocket scripts/wasm/browser-test.mjs build/wasm/web build/release/bin/quarnel-demo \
    scripts/wasm/tour.pad
echo "== all tests passed"
