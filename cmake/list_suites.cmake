# Run after a test binary is linked: asks it for its test cases and writes CTEST_FILE, one CTest
# entry per test suite ("<binary>:<suite>", running `--gtest_filter=<suite>.*`). The entries take
# the properties that the including file has put in KAVRO_SUITE_PROPERTIES.
#   cmake -D TEST_EXECUTABLE=... -D TEST_NAME=... -D TEST_WORKING_DIR=... -D CTEST_FILE=...
#         -P list_suites.cmake

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  # A suite's line starts at the first column and ends with a dot, maybe followed by a comment
  # naming its type parameter; its cases follow indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      continue()
    endif()
    set(entry "${TEST_NAME}:${suite}")
    string(APPEND script
      "add_test([==[${entry}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " \${KAVRO_SUITE_PROPERTIES})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${listing}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
