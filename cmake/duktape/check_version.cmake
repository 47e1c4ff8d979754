# Stops the configure when the installed engine is not the version that
# cmake/duktape/tarnvue_walk.c was written for: the walk reads the engine's
# internal structures, so another version could compile and still read
# them wrongly. Included by cmake/Duktape.cmake with TV_DUKTAPE_DIR set;
# also runs alone: cmake -DTV_DUKTAPE_DIR=<dir> -P check_version.cmake
function(tv_duktape_version_text number out)
  math(EXPR major "${number} / 10000")
  math(EXPR minor "(${number} / 100) % 100")
  math(EXPR patch "${number} % 100")
  set(${out} "${major}.${minor}.${patch}" PARENT_SCOPE)
endfunction()

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/tarnvue_walk.c" tv_walk_line
  REGEX "^#define TARNVUE_WALK_DUK_VERSION [0-9]+L$")
string(REGEX MATCH "[0-9]+L$" tv_walk_version "${tv_walk_line}")
string(REPLACE "L" "" tv_walk_version "${tv_walk_version}")
if(tv_walk_version STREQUAL "")
  message(FATAL_ERROR "cmake/duktape/tarnvue_walk.c does not say which Duktape version it was written for (#define TARNVUE_WALK_DUK_VERSION)")
endif()
tv_duktape_version_text(${tv_walk_version} tv_walk_version_text)

file(STRINGS "${TV_DUKTAPE_DIR}/duktape.h" tv_engine_line
  REGEX "^#define[ \t]+DUK_VERSION[ \t]+[0-9]+L")
string(REGEX MATCH "[0-9]+L" tv_engine_version "${tv_engine_line}")
string(REPLACE "L" "" tv_engine_version "${tv_engine_version}")
if(tv_engine_version STREQUAL "")
  message(FATAL_ERROR "${TV_DUKTAPE_DIR}/duktape.h does not define DUK_VERSION: it is not the Duktape amalgamation tarnvue builds on")
endif()
if(NOT tv_engine_version EQUAL tv_walk_version)
  tv_duktape_version_text(${tv_engine_version} tv_engine_version_text)
  message(FATAL_ERROR
    "The installed Duktape is version ${tv_engine_version_text} (${TV_DUKTAPE_DIR}/duktape.h), but "
    "cmake/duktape/tarnvue_walk.c reads the internal structures of version ${tv_walk_version_text}. "
    "Install duktape-dev ${tv_walk_version_text}, or check the walk against the new version's "
    "structures and move TARNVUE_WALK_DUK_VERSION in tarnvue_walk.c.")
endif()
