# Compiler settings shared by every target. The system's arithmetic is single precision exactly as
# written: no contraction into fused multiply-adds, no fast-math, SSE rather than x87 for floats.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
# The same for a program's own code, whichever project builds it (cmake/Program.cmake).
set(QUARNEL_PROGRAM_COMPILE_OPTIONS -ffp-contract=off -fno-fast-math)
# 64-bit file offsets and inode numbers on 32-bit machines too: without them a directory listing
# on a file system with 64-bit directory cookies ends at its first entry (EOVERFLOW), and large
# files cannot be read.
add_compile_definitions(_FILE_OFFSET_BITS=64)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i[3-6]86")
    add_compile_options(-msse2)
    list(APPEND QUARNEL_PROGRAM_COMPILE_OPTIONS -msse2)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-mfpmath=sse)
        list(APPEND QUARNEL_PROGRAM_COMPILE_OPTIONS -mfpmath=sse)
    endif()
endif()
set_property(GLOBAL PROPERTY QUARNEL_PROGRAM_COMPILE_OPTIONS ${QUARNEL_PROGRAM_COMPILE_OPTIONS})

if(EMSCRIPTEN)
    include(${CMAKE_CURRENT_LIST_DIR}/Wasm.cmake)
endif()

if(QUARNEL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(QUARNEL_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(QUARNEL_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUARNEL_FUZZ needs clang (libFuzzer)")
endif()
# With fuzzing on, every library carries the coverage feedback and the sanitizers, so that a fuzzer
# links the libraries it drives like any test does.
if(QUARNEL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# quarnel_add_test(NAME sources... [LABELS labels...])
# Adds a GoogleTest executable and registers its cases with CTest, each with the LABELS given. The
# label `programs` marks the tests that start this build's programs through runProgram, which
# another build's programs can stand in for (QUARNEL_TEST_PROGRAMS): the WebAssembly build leaves
# them out and runs them from the native build against its node programs instead.
# A build without the tests adds no tests folder (quarnel_add_folders), unless it builds the
# fuzzers, which live there.
function(quarnel_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 test "" "" "LABELS")
    add_executable(${name} ${test_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    if(QUARNEL_TESTS)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QUARNEL_SOURCE_DIR=${QUARNEL_SOURCE_ROOT}"
                             LABELS "${test_LABELS}")
    else()
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()

# Adds a libFuzzer executable when fuzzing is switched on.
function(quarnel_add_fuzzer name)
    if(QUARNEL_FUZZ)
        add_executable(${name} ${ARGN})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        set_property(GLOBAL APPEND PROPERTY QUARNEL_FUZZERS ${name})
    endif()
endfunction()

# The one way a folder is added to the build: quarnel_add_folders(A B ...) adds each listed
# subfolder that has a CMakeLists.txt, in the order given (a unit before the units that use it);
# without arguments it adds every such subfolder, in name order. A folder's tests are its "tests"
# subfolder, added the same way.
function(quarnel_add_folders)
    set(children ${ARGN})
    if(NOT children)
        file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
        list(SORT children)
    endif()
    foreach(child ${children})
        if(NOT QUARNEL_TESTS AND NOT QUARNEL_FUZZ AND child MATCHES "(^|/)tests$")
            continue()
        endif()
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
