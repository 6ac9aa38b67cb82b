#!/usr/bin/env bash
# A long run of the demo under a seeded random pad script through both modes: every button, a
# screen capture and a mesh export every few hundred frames. The release build plays 100,000
# frames (and 10,000 for comparison), the asan build 5,000. At the end capture.tga and every
# sshapeN.raw must be whole, no new file may be left half-written, and the release build's peak
# memory at 100,000 frames must be within 10 % of its peak at 10,000. Prints the figures.
#
#   scripts/soak.sh [--seed S] [--release-frames N] [--asan-frames N] [--short-frames N]
#
# The builds are expected in build/release and build/asan (scripts/test.sh makes them).
set -euo pipefail
cd "$(dirname "$0")/.."

seed=1
release_frames=100000
short_frames=10000
asan_frames=5000
while [ $# -gt 0 ]; do
    case "$1" in
    --seed) seed=$2; shift 2 ;;
    --release-frames) release_frames=$2; shift 2 ;;
    --short-frames) short_frames=$2; shift 2 ;;
    --asan-frames) asan_frames=$2; shift 2 ;;
    *) echo "soak: unknown argument '$1'" >&2; exit 2 ;;
    esac
done

release=build/release/bin/quarnel-demo
asan=build/asan/bin/quarnel-demo
for program in "$release" "$asan"; do
    [ -x "$program" ] || { echo "soak: $program is not built (scripts/test.sh builds it)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "soak: /usr/bin/time is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The script: one change every few reads. SELECT every 1000 to 2000 reads switches the mode; L1
# captures every 200 to 400 reads; in the shapes mode R1 exports every 200 to 400 reads; the other
# buttons, alone or two at a time, with the sticks moved now and then. Every press is released
# before the next, so that each one is newly pressed.
make_script() {
    awk -v seed="$seed" -v reads="$1" 'BEGIN {
        srand(seed)
        n = split("L2 R2 TRIANGLE CIRCLE CROSS SQUARE L3 R3 START UP RIGHT DOWN LEFT", others, " ")
        shapes = 0
        nextSelect = 200 + int(rand() * 200)
        nextCapture = 200 + int(rand() * 200)
        nextExport = 200 + int(rand() * 200)
        read = 1
        while (read < reads) {
            if (read >= nextSelect) {
                press = "SELECT"; shapes = !shapes
                nextSelect = read + 1000 + int(rand() * 1000)
                # The first export of a mode comes well after the switch.
                if (nextExport < read + 50) nextExport = read + 50 + int(rand() * 200)
            } else if (read >= nextCapture) {
                press = "L1"; nextCapture = read + 200 + int(rand() * 200)
            } else if (shapes && read >= nextExport) {
                press = "R1"; nextExport = read + 200 + int(rand() * 200)
            } else {
                press = others[1 + int(rand() * n)]
                if (rand() < 0.2) press = press "+" others[1 + int(rand() * n)]
            }
            sticks = ""
            if (rand() < 0.3) sticks = sprintf(" %d %d %d", int(rand() * 256), int(rand() * 256), int(rand() * 256))
            printf "%d %s%s\n", read, press, sticks
            read += 1 + int(rand() * 4)
            printf "%d -\n", read
            read += 1 + int(rand() * 12)
        }
    }'
}

# Whole files: a TGA of the full NTSC screen, and mesh texts whose every triangle line is complete.
check_files() {
    local dir=$1 label=$2
    local capture="$dir/capture.tga"
    [ -f "$capture" ] || { echo "soak: $label: no capture.tga" >&2; return 1; }
    local expected=$((18 + 640 * 448 * 4))
    local size
    size=$(stat -c %s "$capture")
    [ "$size" -eq "$expected" ] || { echo "soak: $label: capture.tga has $size bytes, not $expected" >&2; return 1; }
    local header
    header=$(od -An -tu1 -N18 "$capture" | tr -s ' \n' ' ')
    [ "$header" = " 0 0 2 0 0 0 0 0 0 0 0 0 128 2 192 1 32 8 " ] ||
        { echo "soak: $label: capture.tga header is$header" >&2; return 1; }
    local meshes=0
    for mesh in "$dir"/sshape*.raw; do
        [ -e "$mesh" ] || continue
        meshes=$((meshes + 1))
        local name
        name=$(basename "$mesh" .raw)
        [ "$(tail -c 1 "$mesh" | od -An -tx1 | tr -d ' ')" = "0a" ] ||
            { echo "soak: $label: $name.raw does not end with a line feed" >&2; return 1; }
        awk -v name="super${name#s}" '
            BEGIN { n = "-?[0-9]+\\.[0-9][0-9][0-9][0-9][0-9][0-9]"; piece = " " n " " n " " n "  "
                    line = "^" piece piece piece "$" }
            NR == 1 { if ($0 != name) { print "first line is " $0; bad = 1; exit 1 } next }
            $0 !~ line { print "line " NR " is not a triangle: " $0; bad = 1; exit 1 }
            END { if (!bad && (NR < 2 || (NR - 1) % 2 != 0)) { print NR - 1 " triangle lines"; exit 1 } }
        ' "$mesh" >"$work/mesh-check" || { echo "soak: $label: $name.raw: $(cat "$work/mesh-check")" >&2; return 1; }
    done
    [ "$meshes" -gt 0 ] || { echo "soak: $label: no sshapeN.raw was written" >&2; return 1; }
    if ls -A "$dir" | grep -q '^\.quarnel-new-'; then
        echo "soak: $label: a new file was left behind: $(ls -A "$dir" | grep '^\.quarnel-new-')" >&2
        return 1
    fi
    echo "$meshes"
}

# Runs one soak and prints its figures; its peak memory is left in $work/LABEL/peak.
soak() {
    local program=$1 frames=$2 label=$3
    local dir="$work/$label"
    mkdir -p "$dir/host"
    local start end status=0
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$dir/rss" "$program" --headless --pad-script "$work/pad.txt" --frames "$frames" \
        --host-dir "$dir/host" >"$dir/out" 2>"$dir/err" || status=$?
    end=$(date +%s.%N)
    if [ "$status" -ne 0 ]; then
        echo "soak: $label: the run ended with status $status" >&2
        tail -n 20 "$dir/err" >&2
        return 1
    fi
    if grep -q "Program aborted" "$dir/out"; then
        echo "soak: $label: the program aborted" >&2
        return 1
    fi
    local peak_kb seconds meshes
    peak_kb=$(tail -n 1 "$dir/rss")
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    meshes=$(check_files "$dir/host" "$label")
    echo "$peak_kb" >"$dir/peak"
    printf 'soak: %-8s %7d frames in %6s s, peak memory %6d KiB; capture.tga and %d sshapeN.raw whole\n' \
        "$label" "$frames" "$seconds" "$peak_kb" "$meshes"
}

total_start=$(date +%s)
# One script for every run, so that the runs differ in their length only: the script's own size
# is part of the peak.
longest=$release_frames
[ "$short_frames" -gt "$longest" ] && longest=$short_frames
[ "$asan_frames" -gt "$longest" ] && longest=$asan_frames
make_script $((longest + 2000)) >"$work/pad.txt"
# The three runs are single-threaded and independent: they run side by side, and each one's time
# is its own wall time with the others beside it.
pids=()
soak "$release" "$short_frames" release-short &
pids+=($!)
soak "$release" "$release_frames" release &
pids+=($!)
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    soak "$asan" "$asan_frames" asan &
pids+=($!)
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
[ "$failed" = 0 ] || exit 1
short_peak=$(cat "$work/release-short/peak")
long_peak=$(cat "$work/release/peak")

growth=$(awk -v a="$short_peak" -v b="$long_peak" 'BEGIN { printf "%.1f", 100 * (b - a) / a }')
echo "soak: release peak memory ${short_peak} KiB at ${short_frames} frames, ${long_peak} KiB at ${release_frames} (${growth} %)"
echo "soak: $(($(date +%s) - total_start)) s in all"
if awk -v a="$short_peak" -v b="$long_peak" 'BEGIN { exit !(b > 1.10 * a) }'; then
    echo "soak: the peak memory grew by more than 10 %" >&2
    exit 1
fi
