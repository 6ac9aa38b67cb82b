#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build's tests, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer, the GS's drawing threads under ThreadSanitizer (the golden scenes
# and a short demo tour), and each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${QUARNEL_FUZZ_SECONDS:-60}

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== asan build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== tsan: golden scenes and a demo tour drawn on four threads"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target gs_golden_test quarnel-demo
ctest --preset tsan -R '^GoldenImages\.'
tour=$(mktemp -d)
# The sparks, then the textured shapes (SELECT at 300), then the grid shapes (START at 400).
printf '%s\n' '0 -' '20 RIGHT' '40 -' '50 UP' '90 -' '100 CROSS' '101 -' '150 DOWN 128 128 220' \
    '200 - 30 220 90' '230 CIRCLE' '231 -' '260 L2' '261 -' '290 L2' '291 -' '300 SELECT' '301 -' \
    '320 - 200 40 10' '360 LEFT' '361 -' '380 CIRCLE' '381 -' '400 START' '401 -' '440 UP' >"$tour/tour.pad"
(cd "$tour" && TSAN_OPTIONS=halt_on_error=1:exitcode=66 "$OLDPWD/build/tsan/bin/quarnel-demo" --headless \
    --gs-threads 4 --pad-script tour.pad --frames 460 >/dev/null)
rm -rf "$tour"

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
echo "== all tests passed"
