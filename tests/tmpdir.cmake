# The temporary directory of the tests (DIR): STEP=before makes it anew and
# empty; STEP=after fails, naming what is there, unless it is still empty,
# and removes it.
if(STEP STREQUAL "before")
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  return()
endif()
file(GLOB left LIST_DIRECTORIES true RELATIVE "${DIR}" "${DIR}/*" "${DIR}/.*")
list(REMOVE_ITEM left "." "..")
file(REMOVE_RECURSE "${DIR}")
if(left)
  list(JOIN left "\n  " shown)
  message(FATAL_ERROR "tests left these in their temporary directory ${DIR}:\n  ${shown}")
endif()
message(STATUS "the tests left their temporary directory empty")
