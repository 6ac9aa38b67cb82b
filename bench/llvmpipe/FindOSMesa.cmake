# Mesa's off-screen OpenGL (llvmpipe inside it) through pkg-config: OSMesa_FOUND and the imported
# target PkgConfig::OSMESA. CMAKE_DISABLE_FIND_PACKAGE_OSMesa leaves it unfound.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(OSMESA QUIET IMPORTED_TARGET osmesa)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OSMesa REQUIRED_VARS OSMESA_LINK_LIBRARIES VERSION_VAR OSMESA_VERSION)
