#!/usr/bin/env bash
# Makes the README's pictures in docs/pictures from the project's own headless runs: a frame of the
# sparks mode, of the textured shapes viewer and of the wire grid from a scripted native run, and the
# page in a laptop's and a phone's window from the browser test's headless Chromium. Run it again
# whenever the demo's pictures or the page change.
# Usage: scripts/readme-pictures.sh   (QUARNEL_NO_BUILD=1 skips the builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=docs/pictures
if [ -z "${QUARNEL_NO_BUILD:-}" ]; then
    scripts/install-deps.sh wasm
    cmake --preset release >/dev/null && cmake --build --preset release --target quarnel-demo >/dev/null
    cmake --preset wasm >/dev/null && cmake --build --preset wasm --target quarnel-web >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sparks nearer, then the second mesh turning, textured and then as a grid. Each picture is the
# frame named below, of every tenth frame dumped.
cat >"$work/pictures.pad" <<'PAD'
40 UP
75 -
330 SELECT
331 -
340 RIGHT
341 -
350 CROSS
351 -
360 UP
392 -
440 START
441 -
480 end
PAD
mkdir -p "$work/frames" "$work/host" "$out"
build/release/bin/quarnel-demo --headless --pad-script "$work/pictures.pad" --dump "$work/frames" --dump-every 10 \
    --host-dir "$work/host" >/dev/null
node --input-type=module -e '
import { readPng, writePng } from "./scripts/wasm/png.mjs";
const [frames, out] = process.argv.slice(1);
for (const [frame, name] of [[320, "sparks"], [430, "shapes-textured"], [480, "shapes-grid"]]) {
  writePng(`${out}/${name}.png`, readPng(`${frames}/frame-${String(frame).padStart(5, "0")}.png`));
  console.log(`${out}/${name}.png`);
}' "$work/frames" "$out"
QUARNEL_SCREENSHOTS="$out" node --experimental-websocket scripts/wasm/browser-test.mjs build/wasm/web \
    build/release/bin/quarnel-demo tests/tours/exports.pad | grep -E '^(info wrote|FAIL)' || true
ls -l "$out"
