#!/usr/bin/env bash
# Installs the Debian packages Quarnel builds and tests with, when any is missing.
# Non-interactive, idempotent, and silent when everything is already there.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config liblzo2-dev libsdl2-dev
          libgtest-dev libbenchmark-dev libstb-dev xvfb xauth)
# The WebAssembly build and its browser test (scripts/web.sh, the wasm part of scripts/test.sh).
if [ -n "${QUARNEL_WITH_WASM:-}" ]; then
    packages+=(emscripten nodejs googletest chromium-headless-shell)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
