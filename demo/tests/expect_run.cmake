# Runs PROGRAM behind EMULATOR and fails unless it ends with STATUS and its standard output is the
# one line LINE. Usage: cmake -DEMULATOR=... -DPROGRAM=... -DSTATUS=... -DLINE=... -P expect_run.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL STATUS OR NOT output STREQUAL "${LINE}\n")
    message(FATAL_ERROR "${PROGRAM}: status ${status} (expected ${STATUS}), output [${output}] "
                        "(expected [${LINE}\\n]), errors [${errors}]")
endif()
