# Compiler settings shared by every target. The system's arithmetic is single precision exactly as
# written: no contraction into fused multiply-adds, no fast-math, SSE rather than x87 for floats.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i[3-6]86")
    add_compile_options(-msse2)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-mfpmath=sse)
    endif()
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

# Adds a GoogleTest executable and registers its cases with CTest.
function(quarnel_add_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QUARNEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# Adds a libFuzzer executable when fuzzing is switched on.
function(quarnel_add_fuzzer name)
    if(QUARNEL_FUZZ)
        add_executable(${name} ${ARGN})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order.
function(quarnel_add_child_folders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
