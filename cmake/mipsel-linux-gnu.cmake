# Cross build for 32-bit little-endian MIPS (the console's word size and byte order) with Debian's
# cross compiler and the mipsel libraries of the multiarch archive. The executables are static, so
# qemu-mipsel-static runs them (tests included) without a MIPS root file system.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(QUARNEL_QEMU_MIPSEL qemu-mipsel-static REQUIRED)
# Cached, so that scripts which run the build's programs (scripts/cross-check.sh) find it too.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARNEL_QEMU_MIPSEL} CACHE STRING "runs the build's programs")

# Libraries and packages come from the mipsel side only; headers may be the shared ones in /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/mipsel-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/mipsel-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The platform module resets the library suffixes after this file is read; the project include
# runs after it, so the finds pick the static archives.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/StaticLibraries.cmake)
