# Registers each suite of a GoogleTest program as one CTest test, for the
# sanitizer builds (see quillon_add_suites in tests/CMakeLists.txt).
#
# In a build, quillon_gtest_suites(TARGET PREFIX LABELS ENVIRONMENT) lists the
# program's suites each time it is linked (running it with
# --gtest_list_tests, as gtest_discover_tests does for cases) and has CTest
# read the list. Run as a script (cmake -P), it does the listing:
#   TEST_EXECUTABLE  the program
#   CTEST_FILE       the CTest file to write
#   TEST_PREFIX      put before each suite's name (e.g. "baseline/")
#   TEST_LABELS      the tests' labels
#   TEST_ENVIRONMENT the tests' environment, NAME=VALUE items joined by "|"
# A suite named "Instance/Suite" (a parameterised one) is run with
# --gtest_filter=Instance/Suite.*, which takes its cases and no other's.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                  TIMEOUT 30)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n"
                        "${listing}${errors}")
  endif()
  string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # A suite's line is its name and a dot, flush left, perhaps followed by a
    # comment on its type parameter; its cases' lines are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${TEST_PREFIX}${suite}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${TEST_LABELS}]==]")
      if(environment)
        string(APPEND script " ENVIRONMENT [==[${environment}]==]")
      endif()
      string(APPEND script ")\n")
    endif()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${script}")
  return()
endif()

set(QUILLON_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quillon_gtest_suites target prefix labels environment)
  string(MAKE_C_IDENTIFIER "${prefix}${target}" id)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${id}_suites.cmake)
  string(REPLACE ";" "|" environment "${environment}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
            -D CTEST_FILE=${ctest_file} -D TEST_PREFIX=${prefix} -D TEST_LABELS=${labels}
            -D TEST_ENVIRONMENT=${environment} -P ${QUILLON_GTEST_SUITES_SCRIPT}
    VERBATIM)
  # What CTest reads: the list, or a test that fails because there is none.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${id}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${prefix}${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
