# Every dependency is a Debian package, found the ordinary way (scripts/install-deps.sh installs them).
# A window (SDL2), the tests (GoogleTest) and the benchmarks (Google Benchmark) are optional, so that
# a build for a machine without them (a cross build, WebAssembly) configures and a program can be
# built and run without the test libraries; the project's own build requires all three, a project
# that adds this tree as a subfolder builds neither tests nor benchmarks unless it asks.
option(QUARNEL_WINDOW "Build the SDL window front end" ON)
option(QUARNEL_TESTS "Build the tests (GoogleTest)" ${PROJECT_IS_TOP_LEVEL})
option(QUARNEL_BENCHMARKS "Build the Google Benchmark programs" ${PROJECT_IS_TOP_LEVEL})
# The loader and the packer need liblzo2, which exists only for the native build.
option(QUARNEL_LOADER "Build the loader and the packer (liblzo2)" ON)

# The libraries' imported targets are global: a project that adds this tree as a subfolder links
# the libraries that use them.
find_package(PkgConfig REQUIRED)
if(NOT QUARNEL_TESTS AND NOT QUARNEL_FUZZ)
    # No GoogleTest.
elseif(EMSCRIPTEN)
    # GoogleTest compiled for the target from Debian's sources.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM) # GTest::gtest, GTest::gtest_main
else()
    find_package(GTest REQUIRED)
endif()
if(QUARNEL_LOADER)
    pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET GLOBAL lzo2)
endif()
find_package(Threads REQUIRED GLOBAL)
if(QUARNEL_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
if(QUARNEL_WINDOW)
    find_package(SDL2 REQUIRED GLOBAL)
endif()

# The PNG codec is a header-only library compiled into the host's PNG unit, the same on every target.
find_path(QUARNEL_STB_INCLUDE_DIR stb_image_write.h PATH_SUFFIXES stb REQUIRED
          PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
add_library(quarnel_stb INTERFACE)
target_include_directories(quarnel_stb SYSTEM INTERFACE ${QUARNEL_STB_INCLUDE_DIR})
