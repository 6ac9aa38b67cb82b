# Fails when an object of the AVX2 kernel set holds AVX instructions outside the set's own namespace.
# The linker keeps one copy of each inline function and template of a name, whichever object it
# meets first: such a copy, compiled for AVX2, could serve the program's other code on a processor
# without AVX2. The copies of shared functions that the set's objects keep must be the program's code.
# Arguments: -DOBJDUMP=<objdump> -DOBJECTS=<object>|<object>...
string(REPLACE "|" ";" objects "${OBJECTS}")
set(leaks "")
set(kernels 0)
foreach(object ${objects})
    # Per function: its name, and whether it holds a VEX-encoded instruction (every AVX one is).
    execute_process(
        COMMAND ${OBJDUMP} -d -C --no-show-raw-insn ${object}
        COMMAND awk "/^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, \"<\") + 1); sub(/>:$/, \"\", name); next }
                     /^ *[0-9a-f]+:/ { sub(/^ *[0-9a-f]+:[ \\t]*/, \"\"); if (/^v/ && !(name in seen)) { seen[name] = 1; print name } }"
        OUTPUT_VARIABLE functions RESULTS_VARIABLE rc)
    if(NOT rc STREQUAL "0;0")
        message(FATAL_ERROR "${OBJDUMP} or awk failed on ${object}")
    endif()
    string(REPLACE "\n" ";" functions "${functions}")
    foreach(function ${functions})
        if(function MATCHES "::avx2::")
            math(EXPR kernels "${kernels} + 1")
        else()
            list(APPEND leaks "${object}: ${function}")
        endif()
    endforeach()
endforeach()
if(leaks)
    string(REPLACE ";" "\n  " text "${leaks}")
    message(FATAL_ERROR "AVX code of the AVX2 kernel set outside its namespace:\n  ${text}")
endif()
if(kernels EQUAL 0)
    message(FATAL_ERROR "the objects of the AVX2 kernel set hold no AVX code")
endif()
