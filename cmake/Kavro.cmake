# kavro_library(NAME SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
#   A static library; includes are written from the repository root.
function(kavro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# What every test case runs under. A home of its own: the login shells that panes start must not
# run the start-up files of whoever runs the tests (a slow or stuck one there stalls whole tests),
# and no test may read or write that person's files. llvmpipe rasterises on the drawing thread
# instead of starting a pool of its own: a test process's GL images are small, and a pool per test
# process only adds threads to a busy machine.
set(KAVRO_TEST_HOME "${PROJECT_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${KAVRO_TEST_HOME}")
set(KAVRO_TEST_PROPERTIES TIMEOUT 300 ENVIRONMENT "LP_NUM_THREADS=0"
  ENVIRONMENT_MODIFICATION "HOME=set:${KAVRO_TEST_HOME}")

# kavro_tests(NAME SOURCES ... [DEPS ...])
#   One GoogleTest binary per library; each test case is registered with CTest.
function(kavro_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KAVRO_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${KAVRO_TEST_PROPERTIES})
endfunction()

# kavro_fuzzer(NAME SOURCES ... [DEPS ...])
#   A libFuzzer target, built only in the clang fuzzing build (make fuzz).
function(kavro_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KAVRO_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KAVRO_FUZZERS ${name})
endfunction()
