#!/usr/bin/env bash
# Builds the page (the demo as WebAssembly, installing what is missing) and serves it on
# http://localhost:8000/, or on a free port if 8000 is taken. Page options: ?region=pal,
# ?script=FILE for a pad script placed in build/wasm/web. Ctrl-C stops the server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" wasm
echo "Building the page (wasm preset) ..." >&2
(cd "$root" && cmake --preset wasm >/dev/null && cmake --build --preset wasm --target quarnel-web >/dev/null)
exec node "$root/scripts/wasm/serve.mjs" "$root/build/wasm/web" "${QUARNEL_WEB_PORT:-8000}"
