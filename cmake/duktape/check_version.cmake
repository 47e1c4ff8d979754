# Stops the configure when the installed engine is not the version that
# cmake/duktape/tarnvue_walk.c was written for: the walk reads the engine's
# internal structures, so another version could compile and still read
# them wrongly. Included by cmake/Duktape.cmake with TV_DUKTAPE_DIR set;
# also runs alone: cmake -DTV_DUKTAPE_DIR=<dir> -P check_version.cmake

# The number of the first `#define <name> <digits>L` line of `file`, and the
# version it stands for (major.minor.patch), or fails with `missing`.
function(tv_duktape_version file name missing out_number out_text)
  file(STRINGS "${file}" line REGEX "^#define[ \t]+${name}[ \t]+[0-9]+L")
  string(REGEX MATCH "[0-9]+L" number "${line}")
  string(REPLACE "L" "" number "${number}")
  if(number STREQUAL "")
    message(FATAL_ERROR "${missing}")
  endif()
  math(EXPR major "${number} / 10000")
  math(EXPR minor "(${number} / 100) % 100")
  math(EXPR patch "${number} % 100")
  set(${out_number} "${number}" PARENT_SCOPE)
  set(${out_text} "${major}.${minor}.${patch}" PARENT_SCOPE)
endfunction()

tv_duktape_version("${CMAKE_CURRENT_LIST_DIR}/tarnvue_walk.c" TARNVUE_WALK_DUK_VERSION
  "cmake/duktape/tarnvue_walk.c does not say which Duktape version it was written for (#define TARNVUE_WALK_DUK_VERSION)"
  tv_walk_version tv_walk_version_text)
tv_duktape_version("${TV_DUKTAPE_DIR}/duktape.h" DUK_VERSION
  "${TV_DUKTAPE_DIR}/duktape.h does not define DUK_VERSION: it is not the Duktape amalgamation tarnvue builds on"
  tv_engine_version tv_engine_version_text)
if(NOT tv_engine_version EQUAL tv_walk_version)
  message(FATAL_ERROR
    "The installed Duktape is version ${tv_engine_version_text} (${TV_DUKTAPE_DIR}/duktape.h), but "
    "cmake/duktape/tarnvue_walk.c reads the internal structures of version ${tv_walk_version_text}. "
    "Install duktape-dev ${tv_walk_version_text}, or check the walk against the new version's "
    "structures and move TARNVUE_WALK_DUK_VERSION in tarnvue_walk.c.")
endif()
