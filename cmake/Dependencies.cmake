# Every dependency is a Debian package, found the ordinary way (scripts/install-deps.sh installs them).
# A window (SDL2) and the benchmarks (Google Benchmark) are optional, so that a build for a machine
# without them (a cross build, WebAssembly) configures; the default is to require both.
option(QUARNEL_WINDOW "Build the SDL window front end" ON)
option(QUARNEL_BENCHMARKS "Build the Google Benchmark programs" ON)

find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
find_package(Threads REQUIRED)
if(QUARNEL_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
if(QUARNEL_WINDOW)
    find_package(SDL2 REQUIRED)
endif()

# The PNG codec is a header-only library compiled into the host's PNG unit, the same on every target.
find_path(QUARNEL_STB_INCLUDE_DIR stb_image_write.h PATH_SUFFIXES stb REQUIRED
          PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
add_library(quarnel_stb INTERFACE)
target_include_directories(quarnel_stb SYSTEM INTERFACE ${QUARNEL_STB_INCLUDE_DIR})
