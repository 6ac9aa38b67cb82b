# WebAssembly (emscripten): the SSE2 paths compile to wasm SIMD, the library's gaps are filled by a
# forced header, and programs run under node (tests, the node demo) or in a page (web/).
option(QUARNEL_WASM_SIMD "Compile the SSE2 paths to WebAssembly SIMD" ON)
if(QUARNEL_WASM_SIMD)
    add_compile_options(-msimd128 -msse2)
endif()
add_compile_options("SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/wasm/bit_cast.h")
# Link-time optimisation: the GIF's calls into the GS, the renderer's into its packet code and the
# demo's into the renderer cross units on every vertex, and only the whole program can inline
# them. It does not change what a program computes. Bulk memory stays off: engines run
# memory.copy and memory.fill as calls out of the module, dearer than the library's own loops for
# the records of one or two hundred bytes that every primitive copies, and the feature would reach
# every function (the WebAssembly back end gives all functions of a program the same features).
add_compile_options(-flto)
add_link_options(-flto)
# Float-to-integer conversions as the saturating instructions: without them each conversion is a
# range test around the trapping one. The system's conversions are of values held to the target's
# range first (or clamp as these instructions do), so the results are the same.
add_compile_options(-mnontrapping-fptoint)
# C++ exceptions are caught as on the host (emscripten's default drops every catch): the spark
# container's errors and a failed allocation reach their handlers, or the termination handler.
add_compile_options(-sDISABLE_EXCEPTION_CATCHING=0)
add_link_options(-sDISABLE_EXCEPTION_CATCHING=0)

# A program for node: the real file system, one self-contained .js file (no .wasm beside it to
# fetch), memory that grows as the emulated machine's does.
set(QUARNEL_WASM_NODE_LINK_OPTIONS
    -sENVIRONMENT=node -sNODERAWFS=1 -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
    -sTOTAL_STACK=8MB -sINITIAL_MEMORY=64MB
    "SHELL:--pre-js ${CMAKE_CURRENT_LIST_DIR}/wasm/node_env.js")
add_link_options(${QUARNEL_WASM_NODE_LINK_OPTIONS})
# A program of another project gets them from quarnel_add_program (cmake/Program.cmake).
set_property(GLOBAL PROPERTY QUARNEL_PROGRAM_LINK_OPTIONS ${QUARNEL_WASM_NODE_LINK_OPTIONS})
