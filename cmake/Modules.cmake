# Helpers that turn a list of source folders into one static library or one
# GoogleTest executable; folders without sources are skipped quietly.

function(tv_add_module name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${M_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${d}/*.cpp")
    list(APPEND srcs ${s})
  endforeach()
  # A dependency names another module (tv_<name>) or an imported target.
  set(deps)
  foreach(dep ${M_DEPS})
    if(TARGET tv_${dep})
      list(APPEND deps tv_${dep})
    else()
      list(APPEND deps ${dep})
    endif()
  endforeach()
  if(NOT srcs)
    # An empty interface library keeps the dependency graph intact.
    add_library(tv_${name} INTERFACE)
    target_link_libraries(tv_${name} INTERFACE ${deps})
    target_include_directories(tv_${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    return()
  endif()
  add_library(tv_${name} STATIC ${srcs})
  target_include_directories(tv_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
  target_compile_options(tv_${name} PRIVATE ${TV_WARNING_FLAGS})
  target_link_libraries(tv_${name} PUBLIC ${deps})
endfunction()

# Every test gets one label: LABEL (`unit` unless said otherwise, `e2e` for
# the tests of the real binary), or `slow` for the tests that SLOW names
# (GoogleTest names or patterns, Suite.Name or Suite.*), so that `ctest -L
# unit` stays a matter of seconds.
function(tv_add_tests name)
  cmake_parse_arguments(T "" "LABEL" "DIRS;DEPS;SLOW" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  set(srcs)
  foreach(d ${T_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${d}/*_test.cpp")
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set(deps)
  foreach(dep ${T_DEPS})
    list(APPEND deps tv_${dep})
  endforeach()
  target_link_libraries(${name} PRIVATE ${deps} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE ${TV_WARNING_FLAGS})
  target_compile_definitions(${name} PRIVATE TARNVUE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # A sanitizer build names its sanitizers to the tests: a test that cannot
  # hold under them says so and is skipped (tests/e2e/run_binary.h).
  if(TARNVUE_SANITIZE)
    target_compile_definitions(${name} PRIVATE TARNVUE_SANITIZED="${TARNVUE_SANITIZE}")
  endif()
  if(NOT T_SLOW)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TARNCTL_USAGE_STATS=0" LABELS ${T_LABEL} ${TV_TEST_TMPDIR_PROPERTIES})
    return()
  endif()
  list(JOIN T_SLOW ":" slow)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${slow}"
    PROPERTIES ENVIRONMENT "TARNCTL_USAGE_STATS=0" LABELS ${T_LABEL} ${TV_TEST_TMPDIR_PROPERTIES})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${slow}"
    PROPERTIES ENVIRONMENT "TARNCTL_USAGE_STATS=0" LABELS slow ${TV_TEST_TMPDIR_PROPERTIES})
endfunction()
