# The script interpreter, built as a static library of the project from the
# amalgamated source that Debian's duktape-dev installs in
# /usr/share/duktape. Nothing of it is kept in the repository: the source
# and public header are copied into the build tree, and the configuration
# header is the installed one with cmake/duktape/overrides.h put in at its
# override point. The bytecode compiler of the frameworks links the same
# library as the runtime, so embedded bytecode always matches the engine
# that loads it.
set(TV_DUKTAPE_DIR "/usr/share/duktape" CACHE PATH "Folder of the installed Duktape amalgamation")
set(TV_DUKTAPE_OUT "${CMAKE_BINARY_DIR}/duktape")
set(TV_DUKTAPE_OVERRIDES "${CMAKE_SOURCE_DIR}/cmake/duktape/overrides.h")

foreach(f duktape.c duktape.h duk_config.h)
  if(NOT EXISTS "${TV_DUKTAPE_DIR}/${f}")
    message(FATAL_ERROR "${TV_DUKTAPE_DIR}/${f} not found: install duktape-dev (scripts/install-deps.sh)")
  endif()
endforeach()
# Our addition reads the engine's internals: only the version it was
# written for is built.
include("${CMAKE_SOURCE_DIR}/cmake/duktape/check_version.cmake")

configure_file("${TV_DUKTAPE_DIR}/duktape.h" "${TV_DUKTAPE_OUT}/duktape.h" COPYONLY)
# Our own addition, the plain data reader of the export, is compiled at the
# end of the engine's source, where it sees the engine's structures.
configure_file("${CMAKE_SOURCE_DIR}/cmake/duktape/tarnvue_walk.h" "${TV_DUKTAPE_OUT}/tarnvue_walk.h" COPYONLY)
configure_file("${CMAKE_SOURCE_DIR}/cmake/duktape/tarnvue_walk.c" "${TV_DUKTAPE_OUT}/tarnvue_walk.c" COPYONLY)
# The engine's source with the checks below and one line added; copied
# over only when it changes, so a re-run of cmake rebuilds nothing.
file(READ "${TV_DUKTAPE_DIR}/duktape.c" tv_engine_source)
# The time limit reaches into the regular-expression matcher: its step
# count is followed by the check of cmake/duktape/overrides.h.
set(tv_step "\t\tre_ctx->steps_count++;\n")
string(FIND "${tv_engine_source}" "${tv_step}" tv_step_at)
if(tv_step_at EQUAL -1)
  message(FATAL_ERROR "${TV_DUKTAPE_DIR}/duktape.c has no regexp step count to check the time limit at")
endif()
string(REPLACE "${tv_step}" "${tv_step}\t\tTARNVUE_REGEXP_STEP_CHECK(re_ctx);\n" tv_engine_source "${tv_engine_source}")
# A refused allocation asks before each garbage collection and retry whether
# to give up (the three retry loops: allocation, reallocation, reallocation
# of a block that may move).
set(tv_retry "\tfor (i = 0; i < DUK_HEAP_ALLOC_FAIL_MARKANDSWEEP_LIMIT; i++) {\n")
string(REPLACE "${tv_retry}" "${tv_retry}\t\tif (TARNVUE_ALLOC_GIVE_UP(heap, i)) {\n\t\t\tbreak;\n\t\t}\n" tv_engine_source
  "${tv_engine_source}")
string(REGEX MATCHALL "TARNVUE_ALLOC_GIVE_UP\\(heap, i\\)" tv_retries "${tv_engine_source}")
list(LENGTH tv_retries tv_retry_count)
if(NOT tv_retry_count EQUAL 3)
  message(FATAL_ERROR "${TV_DUKTAPE_DIR}/duktape.c has ${tv_retry_count} allocation retry loops, not the 3 expected")
endif()
# A call of a property that holds no function keeps what it was called on:
# the error gets the object and the property name as hidden properties
# (TARNVUE_NOTE_NOT_CALLABLE of cmake/duktape/overrides.h), so that the
# runner can say which builder or table has no such method.
set(tv_not_callable "\t/* [ <nargs> target base key {} str_targ str_key str_base error ] */\n")
string(FIND "${tv_engine_source}" "${tv_not_callable}" tv_not_callable_at)
if(tv_not_callable_at EQUAL -1)
  message(FATAL_ERROR "${TV_DUKTAPE_DIR}/duktape.c has no not-callable property error to note the object at")
endif()
string(REPLACE "${tv_not_callable}" "${tv_not_callable}\tTARNVUE_NOTE_NOT_CALLABLE(thr);\n" tv_engine_source
  "${tv_engine_source}")
file(WRITE "${TV_DUKTAPE_OUT}/duktape.c.new"
  "${tv_engine_source}\n/* tarnvue: cmake/duktape/tarnvue_walk.c */\n#include \"tarnvue_walk.c\"\n")
configure_file("${TV_DUKTAPE_OUT}/duktape.c.new" "${TV_DUKTAPE_OUT}/duktape.c" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TV_DUKTAPE_DIR}/duktape.c")

set(tv_marker "/* __OVERRIDE_DEFINES__ */")
file(READ "${TV_DUKTAPE_DIR}/duk_config.h" tv_config)
file(READ "${TV_DUKTAPE_OVERRIDES}" tv_overrides)
string(FIND "${tv_config}" "${tv_marker}" tv_at)
if(tv_at EQUAL -1)
  message(FATAL_ERROR "${TV_DUKTAPE_DIR}/duk_config.h has no override point ${tv_marker}")
endif()
string(REPLACE "${tv_marker}"
  "${tv_marker}\n/* tarnvue: cmake/duktape/overrides.h */\n${tv_overrides}" tv_config "${tv_config}")
# Written only when it changes, so a re-run of cmake rebuilds nothing.
file(CONFIGURE OUTPUT "${TV_DUKTAPE_OUT}/duk_config.h" CONTENT "${tv_config}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${TV_DUKTAPE_DIR}/duk_config.h" "${TV_DUKTAPE_OVERRIDES}")

add_library(tv_duktape STATIC "${TV_DUKTAPE_OUT}/duktape.c")
# The engine's own headers come first, ahead of the installed ones that
# describe the shared library's configuration.
target_include_directories(tv_duktape BEFORE PUBLIC "${TV_DUKTAPE_OUT}")
# -O3: the executor and property lookups gain a few percent over -O2
# (bench/README.md). The engine's own warnings are not ours to mend.
target_compile_options(tv_duktape PRIVATE -O3 -w)
# A sanitizer build checks the engine's memory use with ours, but not its
# undefined-behaviour findings, which are its own like its warnings.
if(TARNVUE_SANITIZE MATCHES "undefined")
  target_compile_options(tv_duktape PRIVATE -fno-sanitize=undefined)
endif()
target_link_libraries(tv_duktape PUBLIC m)

# Profile-guided optimisation of the engine (GCC, Release builds): an
# instrumented build of the same source with the same flags runs
# tools/duktape-train (the frameworks and a generated project of a few
# hundred cards, the way tarnvue runs them), and the counts it leaves steer
# the optimised compile of tv_duktape. The optimised engine does exactly
# what the plain one does; only its code layout and inlining differ.
option(TARNVUE_DUKTAPE_PGO "Optimise the interpreter with a training run's profile (GCC, Release)" ON)
if(TARNVUE_DUKTAPE_PGO AND CMAKE_C_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(tv_pgo_dir "${CMAKE_BINARY_DIR}/duktape-pgo")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" tv_build_type)
  # The flags tv_duktape is compiled with, so the profile fits that compile.
  separate_arguments(tv_duktape_flags UNIX_COMMAND
    "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${tv_build_type}} -O3 -w")
  add_custom_command(OUTPUT "${tv_pgo_dir}/duktape.c.o"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${tv_pgo_dir}"
    COMMAND ${CMAKE_C_COMPILER} ${tv_duktape_flags} "-I${TV_DUKTAPE_OUT}" -fprofile-generate -fprofile-update=single
            -c "${TV_DUKTAPE_OUT}/duktape.c" -o "${tv_pgo_dir}/duktape.c.o"
    DEPENDS "${TV_DUKTAPE_OUT}/duktape.c" "${TV_DUKTAPE_OUT}/duktape.h" "${TV_DUKTAPE_OUT}/duk_config.h"
            "${TV_DUKTAPE_OUT}/tarnvue_walk.c" "${TV_DUKTAPE_OUT}/tarnvue_walk.h"
    COMMENT "Compiling the instrumented interpreter"
    VERBATIM)
  add_executable(tv_duktape_train tools/duktape-train/main.cpp tools/jsbytecode/frameworks_source.cpp
    src/runtime/cesu8.cpp "${tv_pgo_dir}/duktape.c.o")
  target_include_directories(tv_duktape_train BEFORE PRIVATE "${TV_DUKTAPE_OUT}" "${CMAKE_SOURCE_DIR}/src"
    "${CMAKE_SOURCE_DIR}/tools/jsbytecode")
  target_link_options(tv_duktape_train PRIVATE -fprofile-generate)
  target_link_libraries(tv_duktape_train PRIVATE m)
  file(GLOB_RECURSE tv_train_inputs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/js/*"
    "${CMAKE_SOURCE_DIR}/examples/sales-dashboard/*.js")
  # The profile is the file the training run writes beside the instrumented
  # object, and the optimised compile is told that path (GCC reads
  # <dumpbase>.gcda) instead of looking beside its own object in CMake's
  # object folder. ccache cannot see a profile named this way, so that one
  # compile runs uncached (ccache falls back to the compiler).
  set(tv_duktape_profile_base "${tv_pgo_dir}/duktape.c")
  set(tv_duktape_profile "${tv_duktape_profile_base}.gcda")
  add_custom_command(OUTPUT "${tv_duktape_profile}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${tv_duktape_profile}"
    COMMAND tv_duktape_train "${CMAKE_SOURCE_DIR}/js" "${CMAKE_SOURCE_DIR}/examples/sales-dashboard"
    DEPENDS tv_duktape_train ${tv_train_inputs}
    WORKING_DIRECTORY "${tv_pgo_dir}"
    COMMENT "Training the interpreter's profile"
    VERBATIM)
  set_source_files_properties("${TV_DUKTAPE_OUT}/duktape.c" PROPERTIES OBJECT_DEPENDS "${tv_duktape_profile}")
  target_compile_options(tv_duktape PRIVATE -fprofile-use -dumpbase "${tv_duktape_profile_base}"
    -fprofile-partial-training -Wno-missing-profile)
endif()
