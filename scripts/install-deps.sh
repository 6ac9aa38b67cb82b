#!/usr/bin/env bash
# Installs the Debian packages Quarnel builds and tests with, when any is missing.
# Non-interactive, idempotent, and silent when everything is already there.
#   scripts/install-deps.sh          the native builds (release, debug, asan, fuzz)
#   scripts/install-deps.sh mipsel   also the 32-bit little-endian MIPS cross build and qemu
#   scripts/install-deps.sh wasm     also emscripten, node and headless Chromium for the page
#   scripts/install-deps.sh llvmpipe also Mesa's off-screen OpenGL for scripts/llvmpipe-compare.sh
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config liblzo2-dev libsdl2-dev
          libgtest-dev libbenchmark-dev libstb-dev xvfb xauth time)
foreign_arch=""
for target in "$@"; do
    case "$target" in
        mipsel)
            foreign_arch=mipsel
            packages+=(g++-mipsel-linux-gnu qemu-user-static libc6:mipsel liblzo2-dev:mipsel
                       libgtest-dev:mipsel)
            ;;
        wasm)
            # The WebAssembly build and its browser test (scripts/web.sh, scripts/test.sh).
            packages+=(emscripten nodejs googletest chromium-headless-shell)
            ;;
        llvmpipe)
            # The comparison of the emulated GS with Mesa's llvmpipe (bench/llvmpipe); nothing else.
            packages+=(libosmesa6-dev)
            ;;
        *)
            echo "install-deps.sh: unknown target '$target' (known: mipsel, wasm, llvmpipe)" >&2
            exit 2
            ;;
    esac
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if [ -n "$foreign_arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign_arch"; then
    $sudo dpkg --add-architecture "$foreign_arch"
fi
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
