#!/usr/bin/env bash
# Builds Quarnel (installing what is missing) and runs the shipped, self-extracting executable,
# passing every argument on. In a window where a display is; otherwise a headless attract run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "Building Quarnel (release preset) ..." >&2
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exe=build/release/bin/quarnel
[ -x "$exe" ] || exe=build/release/bin/quarnel-demo
exec "$exe" "$@"
