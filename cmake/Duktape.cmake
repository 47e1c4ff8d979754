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

configure_file("${TV_DUKTAPE_DIR}/duktape.c" "${TV_DUKTAPE_OUT}/duktape.c" COPYONLY)
configure_file("${TV_DUKTAPE_DIR}/duktape.h" "${TV_DUKTAPE_OUT}/duktape.h" COPYONLY)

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
target_link_libraries(tv_duktape PUBLIC m)
