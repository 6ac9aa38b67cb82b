# Script mode: links a separated debug file into the build-ID tree of DIRECTORY
# (DIRECTORY/.build-id/xx/rest.debug), where a debugger told to look in DIRECTORY
# (set debug-file-directory) finds it by the program's build ID. The running program has no file
# of its own (the loader hands it over from memory), so the directory of its debug link is of no
# help there. The tree holds one link per debug file: an earlier build's link to the same file is
# removed, those of the other programs in the folder stay. A program without a build ID gets no link.
#   cmake -DREADELF=... -DPROGRAM=... -DDEBUG_FILE=... -DDIRECTORY=... -P BuildIdLink.cmake
execute_process(COMMAND ${READELF} -n ${PROGRAM} OUTPUT_VARIABLE notes RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read the notes of ${PROGRAM}")
endif()
file(GLOB_RECURSE links LIST_DIRECTORIES false ${DIRECTORY}/.build-id/*.debug)
foreach(link ${links})
    if(IS_SYMLINK ${link})
        file(READ_SYMLINK ${link} target)
        if(target STREQUAL DEBUG_FILE)
            file(REMOVE ${link})
        endif()
    endif()
endforeach()
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    return()
endif()
set(link ${DIRECTORY}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
get_filename_component(folder ${link} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(CREATE_LINK ${DEBUG_FILE} ${link} SYMBOLIC)
