# What `cmake --install` puts in place for programs of other projects: the headers of the console
# services, the renderer and the host, the libraries, quarnel_add_program with the start-up sources
# it compiles into each program, the packer and gs-replay, and a package config with a version, so
# that find_package(Quarnel 1.0) finds them. In this tree and in a project that adds it as a
# subfolder, the same libraries answer to their Quarnel:: names.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(units GLOBAL PROPERTY QUARNEL_UNITS)
set(QUARNEL_EXPORTED_LIBRARIES quarnel_platform_api quarnel_stb quarnel_gl quarnel_platform_host ${units})
set(QUARNEL_EXPORTED_PROGRAMS gs-replay)
if(TARGET quarnel_loader)
    list(APPEND QUARNEL_EXPORTED_LIBRARIES quarnel_loader)
    list(APPEND QUARNEL_EXPORTED_PROGRAMS quarnel-pack)
endif()
foreach(library ${QUARNEL_EXPORTED_LIBRARIES})
    add_library(Quarnel::${library} ALIAS ${library})
endforeach()
foreach(program ${QUARNEL_EXPORTED_PROGRAMS})
    add_executable(Quarnel::${program} ALIAS ${program})
endforeach()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Quarnel)
install(TARGETS ${QUARNEL_EXPORTED_LIBRARIES} ${QUARNEL_EXPORTED_PROGRAMS} EXPORT QuarnelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT QuarnelTargets NAMESPACE Quarnel:: DESTINATION ${package_dir})

# Headers under their path in the tree; the tests' and the console fake's stay behind.
foreach(folder platform gl loader)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
            FILES_MATCHING PATTERN "*.h" PATTERN tests EXCLUDE PATTERN testing EXCLUDE)
endforeach()

# The function and the sources it compiles into each program, beside the package config.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/Program.cmake ${PROJECT_SOURCE_DIR}/cmake/BuildIdLink.cmake
        DESTINATION ${package_dir})
install(FILES ${PROJECT_SOURCE_DIR}/platform/host/start/host_main.cpp
              ${PROJECT_SOURCE_DIR}/platform/host/start/loader_main.cpp
        DESTINATION ${package_dir}/program/platform/host/start)
install(FILES ${PROJECT_SOURCE_DIR}/loader/program_main.cpp ${PROJECT_SOURCE_DIR}/loader/embedded_image.cpp
        DESTINATION ${package_dir}/program/loader)
install(FILES ${PROJECT_SOURCE_DIR}/platform/host/web/window_web.cpp
              ${PROJECT_SOURCE_DIR}/platform/host/web/host_files_memory.cpp
              ${PROJECT_SOURCE_DIR}/platform/host/web/index.html ${PROJECT_SOURCE_DIR}/platform/host/web/page.js
        DESTINATION ${package_dir}/program/platform/host/web)

if(TARGET quarnel_loader)
    set(QUARNEL_INSTALLED_LOADER ON)
else()
    set(QUARNEL_INSTALLED_LOADER OFF)
endif()
get_property(QUARNEL_INSTALLED_LINK_OPTIONS GLOBAL PROPERTY QUARNEL_PROGRAM_LINK_OPTIONS)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuarnelConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuarnelConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuarnelConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuarnelConfig.cmake ${PROJECT_BINARY_DIR}/QuarnelConfigVersion.cmake
        DESTINATION ${package_dir})
