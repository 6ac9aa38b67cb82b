#!/usr/bin/env bash
# Builds the page (the demo as WebAssembly, installing what is missing), writes it as a folder of
# files with their gzip and brotli copies, and serves that folder on http://localhost:8000/, or on a
# free port if 8000 is taken. Ctrl-C stops the server.
#   scripts/web.sh               build, write build/wasm/site and serve it
#   scripts/web.sh --write DIR   build and write the page into DIR, ready for any static host
#                                (one that sends index.html.br or .gz for index.html where the
#                                browser takes them, or the plain files everywhere)
# Page options: ?region=pal, ?script=FILE for a pad script placed beside the page's files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
site="$root/build/wasm/site"
serve=1
case "${1:-}" in
'') ;;
--write)
    if [ $# -ne 2 ] || [ -z "$2" ]; then
        echo "web.sh: --write takes the folder to write the page into" >&2
        exit 2
    fi
    site=$2
    serve=0
    ;;
*)
    echo "web.sh: unknown option '$1' (usage: web.sh [--write DIR])" >&2
    exit 2
    ;;
esac
"$root/scripts/install-deps.sh" wasm
echo "Building the page (wasm preset) ..." >&2
(cd "$root" && cmake --preset wasm >/dev/null && cmake --build --preset wasm --target quarnel-web >/dev/null)
node "$root/scripts/wasm/serve.mjs" --write "$root/build/wasm/web" "$site"
echo "The page is in $site" >&2
if [ "$serve" = 1 ]; then
    exec node "$root/scripts/wasm/serve.mjs" "$site" "${QUARNEL_WEB_PORT:-8000}"
fi
