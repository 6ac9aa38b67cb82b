# Fails when an object of the AVX2 kernel set defines code outside its own namespace. The linker
# keeps one copy of each inline function and template of a name, whichever object it meets first:
# such a copy, compiled for AVX2, could serve the SSE2 set on a processor without AVX2, or the SSE2
# one serve both sets, and no picture would tell.
# Arguments: -DNM=<nm> -DOBJECTS=<object>|<object>...
string(REPLACE "|" ";" objects "${OBJECTS}")
set(leaks "")
foreach(object ${objects})
    execute_process(COMMAND ${NM} --defined-only -C ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    string(REPLACE "\n" ";" lines "${symbols}")
    foreach(line ${lines})
        # Code with external linkage: T (strong), W (weak).
        if(line MATCHES "^[0-9a-f]+ [TW] (.*)$")
            set(name "${CMAKE_MATCH_1}")
            if(NOT name MATCHES "::avx2::")
                list(APPEND leaks "${object}: ${name}")
            endif()
        endif()
    endforeach()
endforeach()
if(leaks)
    string(REPLACE ";" "\n  " text "${leaks}")
    message(FATAL_ERROR "code of the AVX2 kernel set outside its namespace:\n  ${text}")
endif()
