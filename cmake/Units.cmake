# The host's units: one library each, with explicit links, and headers that only a linked target
# can include.
#
# A unit's folder is reachable only through its own include root (a build-tree folder holding a
# link to the unit's sources under their path in the tree), which a target gets by linking the
# unit. An include of a unit that is not linked therefore does not compile. A unit may use only
# units added before it, so the dependencies cannot run back up or round in a circle.

get_filename_component(QUARNEL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(QUARNEL_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)

# Makes `root` show `path` (a file or folder of the source tree) under its path in the tree.
function(quarnel_stage_include root path)
    file(RELATIVE_PATH relative ${QUARNEL_SOURCE_ROOT} ${path})
    get_filename_component(parent ${root}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${path} ${root}/${relative} SYMBOLIC)
endfunction()

# quarnel_add_unit(TARGET SOURCES files... [USES units...] [LIBRARIES libs...])
# Adds the current folder as the unit TARGET: a static library of SOURCES that uses the earlier
# units USES and the external LIBRARIES, and then the folder's tests (tests/CMakeLists.txt).
function(quarnel_add_unit target)
    cmake_parse_arguments(PARSE_ARGV 1 unit "" "" "SOURCES;USES;LIBRARIES")
    foreach(used ${unit_USES})
        if(NOT TARGET ${used})
            message(FATAL_ERROR "${target} uses ${used}, which is not a unit added before it: a unit "
                                "may use only the units below it in the unit order")
        endif()
    endforeach()
    set(root ${QUARNEL_INCLUDE_ROOTS}/${target})
    quarnel_stage_include(${root} ${CMAKE_CURRENT_SOURCE_DIR})
    add_library(${target} STATIC ${unit_SOURCES})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}> $<INSTALL_INTERFACE:include>)
    target_link_libraries(${target} PUBLIC quarnel_platform_api ${unit_USES} PRIVATE ${unit_LIBRARIES})
    set_property(GLOBAL APPEND PROPERTY QUARNEL_UNITS ${target})
    quarnel_add_folders(tests)
endfunction()
