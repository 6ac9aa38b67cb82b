# Run by CTest: compiles PROBE (which includes HEADER) with the include roots in REFUSED, which
# must fail because HEADER is not reachable, and with those in ALLOWED, which must succeed.
foreach(kind REFUSED ALLOWED)
    execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only @${${kind}} ${PROBE}
        RESULT_VARIABLE status_${kind} ERROR_VARIABLE error_${kind})
endforeach()
if(status_REFUSED EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiled with the include roots of ${REFUSED}: the unit order is not enforced")
endif()
string(FIND "${error_REFUSED}" "${HEADER}" mentioned)
if(mentioned EQUAL -1)
    message(FATAL_ERROR "the probe failed for another reason than ${HEADER}:\n${error_REFUSED}")
endif()
if(NOT status_ALLOWED EQUAL 0)
    message(FATAL_ERROR "the probe does not compile even with the include roots of ${ALLOWED}:\n${error_ALLOWED}")
endif()
