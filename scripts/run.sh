#!/usr/bin/env bash
# Builds the shipped, self-extracting executable (installing what is missing) and runs it in the
# current directory, passing every argument on. In a window where a display is; otherwise a headless
# attract run that writes its frames and files to quarnel-out/. Only what the run needs is built
# (not the tests or the benchmarks), with the build's progress and every compiler message shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
echo "Configuring Quarnel (release preset) ..." >&2
(cd "$root" && cmake --preset release >/dev/null)
echo "Building the shipped executable (build/release/bin/quarnel) ..." >&2
if ! (cd "$root" && cmake --build --preset release --target quarnel); then
    echo "run.sh: the build failed (the compiler's messages are above)" >&2
    exit 1
fi
exec "$root/build/release/bin/quarnel" "$@"
