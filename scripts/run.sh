#!/usr/bin/env bash
# Builds Quarnel (installing what is missing) and runs the shipped, self-extracting executable in the
# current directory, passing every argument on. In a window where a display is; otherwise a headless
# attract run that writes its frames and files to quarnel-out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
echo "Building Quarnel (release preset) ..." >&2
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
exec "$root/build/release/bin/quarnel" "$@"
