# Every dependency is a Debian package, found the ordinary way (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
find_package(SDL2 REQUIRED)
find_package(Threads REQUIRED)
