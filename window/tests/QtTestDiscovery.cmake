# qtest_discover_tests(TARGET [PROPERTIES name value ...])
#
# One ctest entry per test function of the QtTest executable TARGET, named
# TARGET.Function, which runs that function alone (with init() and cleanup()
# around it, as QtTest does when given its name). After each build the
# executable lists its functions (-functions) into a file that ctest includes,
# the way gtest_discover_tests works, so the list is written only in the test
# class. PROPERTIES are set on every entry.
#
# Run with cmake -P, this file is the listing step itself.

if(CMAKE_SCRIPT_MODE_FILE)
  # QTEST_MAIN makes the QApplication before it reads the command line, so
  # even the list needs a platform. Leaks at exit are for the tests to find;
  # the listing is not one of them.
  set(ENV{QT_QPA_PLATFORM} offscreen)
  if(DEFINED ENV{ASAN_OPTIONS})
    set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
  else()
    set(ENV{ASAN_OPTIONS} detect_leaks=0)
  endif()
  execute_process(COMMAND "${TEST_EXECUTABLE}" -functions
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                  TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} -functions failed (${result}):\n${listing}${errors}")
  endif()

  set(script "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)\r?$")
      continue()
    endif()
    set(name "${TEST_TARGET}.${CMAKE_MATCH_1}")
    string(APPEND script "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] ${CMAKE_MATCH_1})\n")
    if(TEST_PROPERTIES)
      string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES")
      foreach(item IN LISTS TEST_PROPERTIES)
        string(APPEND script " [==[${item}]==]")
      endforeach()
      string(APPEND script ")\n")
    endif()
  endforeach()
  if(script STREQUAL "")
    message(FATAL_ERROR "${TEST_EXECUTABLE} -functions listed no test function:\n${listing}")
  endif()
  file(WRITE "${CTEST_FILE}" "${script}")
  return()
endif()

set(_QTEST_DISCOVERY_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(qtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS "${tests_file}"
    COMMAND "${CMAKE_COMMAND}" -D "TEST_TARGET=${target}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_PROPERTIES=${arg_PROPERTIES}" -D "CTEST_FILE=${tests_file}"
            -P "${_QTEST_DISCOVERY_SCRIPT}"
    VERBATIM)
  # Until the executable is built there is no list; one failing entry says so.
  file(WRITE "${include_file}"
       "if(EXISTS \"${tests_file}\")\n"
       "  include(\"${tests_file}\")\n"
       "else()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
