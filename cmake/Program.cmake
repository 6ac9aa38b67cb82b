# Console programs: a program written against platform/console.h and gl/gl.h, built for every target
# of the build it is part of. The same file serves the project's own tree, a project that adds the
# tree with add_subdirectory and one that finds an installed Quarnel with find_package(Quarnel); it
# reaches the libraries by their Quarnel:: names, and the start-up sources that it compiles into each
# program in the source tree or in the installed copy of those few files beside this one.
#
# quarnel_add_program(NAME SOURCES files... [LIBRARIES libraries...] [TITLE text]
#                     [MESSAGE_NAME name] [PACKED name] [PAGE_TARGET target] [PAGE_NAME name]
#                     [PAGE_DIR folder] [ATTRACT_RUN])
#
#   NAME          the program (window and headless) on a native or mipsel build, the program for
#                 node on a WebAssembly build
#   PACKED        its self-extracting form, where the build has the loader (default NAME-packed)
#   PAGE_TARGET   its page on a WebAssembly build (default NAME-web), PAGE_NAME.js and index.html
#                 in PAGE_DIR (defaults NAME and <build>/web/NAME)
#   TITLE         the title of its window and page (default NAME)
#   MESSAGE_NAME  the name its messages start with (default NAME)
#   ATTRACT_RUN   a headless run without a pad script plays the demo's built-in attract run; without
#                 it such a run ends after a stated number of frames
#
# The self-extracting form carries the program without its debug information, which is kept beside
# it as NAME.debug in the program folder, named by a debug link and linked under the program's
# build ID in the folder's .build-id tree.
#
# Each program is compiled with the options that the system's arithmetic needs, and linked with
# those of its target (the global properties QUARNEL_PROGRAM_COMPILE_OPTIONS and
# QUARNEL_PROGRAM_LINK_OPTIONS), whichever project it belongs to.

# The start-up sources: beside this file where Quarnel is installed, the source tree otherwise.
macro(quarnel_program_files)
    set(QUARNEL_PROGRAM_FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program)
    if(NOT EXISTS ${QUARNEL_PROGRAM_FILES})
        get_filename_component(QUARNEL_PROGRAM_FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
    endif()
    # The options, where this folder does not have them already (this tree's folders do).
    get_property(QUARNEL_PROGRAM_COMPILE_OPTIONS GLOBAL PROPERTY QUARNEL_PROGRAM_COMPILE_OPTIONS)
    get_property(QUARNEL_PROGRAM_LINK_OPTIONS GLOBAL PROPERTY QUARNEL_PROGRAM_LINK_OPTIONS)
    get_property(inherited DIRECTORY PROPERTY COMPILE_OPTIONS)
    list(REMOVE_ITEM QUARNEL_PROGRAM_COMPILE_OPTIONS ${inherited})
    get_property(inherited DIRECTORY PROPERTY LINK_OPTIONS)
    list(REMOVE_ITEM QUARNEL_PROGRAM_LINK_OPTIONS ${inherited})
endmacro()

# A loader executable carrying `image`: the loader's main routine, the image linked into its data
# and the loader's host start-up, with only the host services a program needs (no emulated unit, no
# window), so that its own start-up adds little to the program's. MESSAGE_NAME as above.
function(quarnel_add_loader name image)
    cmake_parse_arguments(PARSE_ARGV 2 loader "" "MESSAGE_NAME" "")
    quarnel_program_files()
    if(NOT loader_MESSAGE_NAME)
        set(loader_MESSAGE_NAME quarnel)
    endif()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}_image.cpp)
    configure_file(${QUARNEL_PROGRAM_FILES}/loader/embedded_image.cpp ${source} COPYONLY)
    set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${image})
    add_executable(${name} ${QUARNEL_PROGRAM_FILES}/loader/program_main.cpp
                           ${QUARNEL_PROGRAM_FILES}/platform/host/start/loader_main.cpp ${source} ${image})
    target_compile_definitions(${name} PRIVATE QUARNEL_PACKED_IMAGE="${image}"
                                               QUARNEL_PROGRAM_NAME="${loader_MESSAGE_NAME}")
    target_compile_features(${name} PRIVATE cxx_std_20)
    target_compile_options(${name} PRIVATE ${QUARNEL_PROGRAM_COMPILE_OPTIONS})
    target_link_libraries(${name} PRIVATE Quarnel::quarnel_loader Quarnel::quarnel_host_runtime)
    # Linked statically: no dynamic linker, no shared library to map and resolve before the loader
    # runs, which is most of a small program's start. The sanitizer and fuzz builds keep their
    # runtimes as their compilers link them (the loader library says which).
    target_link_options(${name} PRIVATE
        "$<$<BOOL:$<TARGET_PROPERTY:Quarnel::quarnel_loader,QUARNEL_STATIC_LOADER>>:-static>")
endfunction()

function(quarnel_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 program "ATTRACT_RUN"
        "TITLE;MESSAGE_NAME;PACKED;PAGE_TARGET;PAGE_NAME;PAGE_DIR" "SOURCES;LIBRARIES")
    quarnel_program_files()
    if(NOT program_SOURCES AND NOT program_LIBRARIES)
        message(FATAL_ERROR "quarnel_add_program(${name}) needs SOURCES (or LIBRARIES) that define the "
                            "program's main routine, int programMain(int argc, char** argv)")
    endif()
    foreach(setting TITLE MESSAGE_NAME PAGE_NAME)
        if(NOT program_${setting})
            set(program_${setting} ${name})
        endif()
    endforeach()
    if(NOT program_PACKED)
        set(program_PACKED ${name}-packed)
    endif()
    if(NOT program_PAGE_TARGET)
        set(program_PAGE_TARGET ${name}-web)
    endif()
    if(NOT program_PAGE_DIR)
        set(program_PAGE_DIR ${CMAKE_BINARY_DIR}/web/${name})
    endif()
    if(program_ATTRACT_RUN)
        set(attract 1)
    else()
        set(attract 0)
    endif()

    # The program, with the host's standard start-up.
    set(start ${QUARNEL_PROGRAM_FILES}/platform/host/start/host_main.cpp)
    set(identity QUARNEL_PROGRAM_NAME="${program_MESSAGE_NAME}" QUARNEL_PROGRAM_TITLE="${program_TITLE}"
                 QUARNEL_PROGRAM_ATTRACT_RUN=${attract})
    add_executable(${name} ${program_SOURCES} ${start})
    set(targets ${name})

    # The page: the program in a canvas, with the page's own window and host: device in memory in
    # place of the headless window and the disk device (its start chooses them); it yields to the
    # browser at each presented frame.
    if(EMSCRIPTEN)
        set(web ${QUARNEL_PROGRAM_FILES}/platform/host/web)
        add_executable(${program_PAGE_TARGET} ${program_SOURCES} ${start} ${web}/window_web.cpp
                                              ${web}/host_files_memory.cpp)
        target_compile_definitions(${program_PAGE_TARGET} PRIVATE QUARNEL_PROGRAM_PAGE=1)
        set_target_properties(${program_PAGE_TARGET} PROPERTIES OUTPUT_NAME ${program_PAGE_NAME}
                                                                RUNTIME_OUTPUT_DIRECTORY ${program_PAGE_DIR})
        set(QUARNEL_PAGE_TITLE ${program_TITLE})
        set(QUARNEL_PAGE_SCRIPT ${program_PAGE_NAME}.js)
        set(QUARNEL_PAGE_MODULE ${program_PAGE_NAME}.wasm)
        set(QUARNEL_PAGE_PROGRAM ${name})
        configure_file(${web}/index.html ${program_PAGE_DIR}/index.html @ONLY)
        configure_file(${web}/page.js ${program_PAGE_DIR}/page.js @ONLY)
        list(APPEND targets ${program_PAGE_TARGET})
    endif()

    foreach(target ${targets})
        target_compile_definitions(${target} PRIVATE ${identity})
        target_compile_features(${target} PRIVATE cxx_std_20)
        target_compile_options(${target} PRIVATE ${QUARNEL_PROGRAM_COMPILE_OPTIONS})
        target_link_options(${target} PRIVATE ${QUARNEL_PROGRAM_LINK_OPTIONS})
        target_link_libraries(${target} PRIVATE ${program_LIBRARIES} Quarnel::quarnel_gl
                                                Quarnel::quarnel_host_start Quarnel::quarnel_platform_host)
    endforeach()

    if(EMSCRIPTEN)
        # Later settings win over the node program's.
        target_link_options(${program_PAGE_TARGET} PRIVATE
            -sENVIRONMENT=web -sNODERAWFS=0 -sSINGLE_FILE=0 -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
            -sFORCE_FILESYSTEM=1 "SHELL:-sEXPORTED_RUNTIME_METHODS=FS"
            "SHELL:-sEXPORTED_FUNCTIONS=_main,_quarnel_web_pad,_quarnel_web_touch")
    endif()

    # The self-extracting form: the program stripped, packed at the start of user memory and carried
    # by a loader. The toolchain's own objcopy and readelf do the work, since the sanitizer and fuzz
    # builds may use another compiler.
    if(NOT QUARNEL_LOADER OR EMSCRIPTEN)
        return()
    endif()
    if(NOT CMAKE_OBJCOPY OR NOT CMAKE_READELF)
        message(FATAL_ERROR "no objcopy or readelf found for this toolchain: the self-extracting ${name} "
                            "needs them to strip the program")
    endif()
    set(stripped ${CMAKE_CURRENT_BINARY_DIR}/${name}.stripped)
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name}.packed)
    set(folder ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    if(NOT folder)
        set(folder ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(debug_file ${folder}/${name}.debug)
    add_custom_command(OUTPUT ${stripped} ${debug_file}
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${name}> ${debug_file}
        COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${name}> ${stripped}
        COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug_file} ${stripped}
        COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DPROGRAM=${stripped} -DDEBUG_FILE=${debug_file}
                -DDIRECTORY=${folder} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BuildIdLink.cmake
        DEPENDS ${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BuildIdLink.cmake
        COMMENT "Separating the debug information of ${name}"
        VERBATIM)
    add_custom_command(OUTPUT ${packed}
        COMMAND Quarnel::quarnel-pack pack ${stripped} -o ${packed} --quiet
        DEPENDS Quarnel::quarnel-pack ${stripped}
        COMMENT "Packing ${name}"
        VERBATIM)
    quarnel_add_loader(${program_PACKED} ${packed} MESSAGE_NAME ${program_MESSAGE_NAME})
    # Where the stripped program and its packed image are, for tests and benchmarks of the form.
    set_target_properties(${name} PROPERTIES QUARNEL_STRIPPED_PROGRAM ${stripped} QUARNEL_PACKED_IMAGE ${packed})
endfunction()
