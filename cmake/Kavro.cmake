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

# The fonts every test sees are the project's own choice: a fontconfig file that accepts only the
# font files of the packages scripts/install-deps installs. Other fonts installed on the machine (a
# Japanese font that came with some program, say) would otherwise win fontconfig's choice on one
# machine and not on the next, and the font tests' answers would depend on the machine. The fonts
# keep their real paths, and the system's rules (aliases, hinting) still apply.
if(KAVRO_TESTS)
  set(font_dirs "")
  set(accepted "")
  foreach(package fonts-dejavu-core fonts-dejavu-extra fonts-noto-color-emoji fonts-noto-cjk)
    execute_process(COMMAND dpkg-query -L ${package} OUTPUT_VARIABLE package_files
      RESULT_VARIABLE listed ERROR_QUIET)
    if(NOT listed EQUAL 0)
      message(WARNING "The test fonts: ${package} is not installed (scripts/install-deps installs it)")
      continue()
    endif()
    string(REPLACE "\n" ";" package_files "${package_files}")
    foreach(font IN LISTS package_files)
      if(font MATCHES "\\.(ttf|ttc|otf)$" AND EXISTS "${font}")
        get_filename_component(dir "${font}" DIRECTORY)
        list(APPEND font_dirs "${dir}")
        string(APPEND accepted "      <glob>${font}</glob>\n")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES font_dirs)
  list(TRANSFORM font_dirs PREPEND "  <dir>")
  list(TRANSFORM font_dirs APPEND "</dir>")
  list(JOIN font_dirs "\n" font_dirs)
  set(KAVRO_TEST_FONTCONFIG "${PROJECT_BINARY_DIR}/test-fonts.conf")
  file(WRITE "${KAVRO_TEST_FONTCONFIG}" "<?xml version=\"1.0\"?>
<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">
<fontconfig>
${font_dirs}
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir>${PROJECT_BINARY_DIR}/test-fonts-cache</cachedir>
  <selectfont>
    <rejectfont><glob>*</glob></rejectfont>
    <acceptfont>
${accepted}    </acceptfont>
  </selectfont>
  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>
</fontconfig>
")
endif()

set(KAVRO_TEST_ENVIRONMENT ENVIRONMENT "LP_NUM_THREADS=0"
  ENVIRONMENT_MODIFICATION "HOME=set:${KAVRO_TEST_HOME}")
# FONTCONFIG_FILE is set in CTest's own environment, which every test inherits: a script CTest
# reads with each folder's tests. (A second variable in the properties above would make their
# value a list, which the suites' generated scripts and test discovery split apart.)
if(KAVRO_TESTS)
  set(KAVRO_TEST_ENVIRONMENT_SCRIPT "${PROJECT_BINARY_DIR}/test-environment.cmake")
  file(WRITE "${KAVRO_TEST_ENVIRONMENT_SCRIPT}" "set(ENV{FONTCONFIG_FILE} [==[${KAVRO_TEST_FONTCONFIG}]==])\n")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${KAVRO_TEST_ENVIRONMENT_SCRIPT}")
endif()
# Every test waits for gtk_renderer_warmup (platform/ui/testing/warm_renderer.cpp), which fills the
# machine's GL shader cache before any test shows a window.
set(KAVRO_TEST_PROPERTIES TIMEOUT 300 ${KAVRO_TEST_ENVIRONMENT} FIXTURES_REQUIRED gtk_renderer_warm)
# A suite's cases run in one process, one after another, so its limit is the sum of theirs.
set(KAVRO_SUITE_PROPERTIES TIMEOUT 600 ${KAVRO_TEST_ENVIRONMENT} FIXTURES_REQUIRED gtk_renderer_warm)

# kavro_tests(NAME SOURCES ... [DEPS ...] [EACH_CASE])
#   One GoogleTest binary per library, registered with CTest one entry per test suite
#   ("NAME:Suite"): most cases take milliseconds, and a sanitised process's start and exit took
#   longer than the case itself, so a process per case spent most of the test run starting and
#   ending processes. EACH_CASE (or KAVRO_TESTS_EACH_CASE set in the folder) keeps one entry per
#   case, for binaries whose cases are long runs of real programs that should spread over the
#   cores and each get their own time limit.
function(kavro_tests name)
  cmake_parse_arguments(ARG "EACH_CASE" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KAVRO_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_EACH_CASE OR KAVRO_TESTS_EACH_CASE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${KAVRO_TEST_PROPERTIES})
    kavro_test_environment()
    return()
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${name}>" -D "TEST_NAME=${name}"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D "CTEST_FILE=${ctest_file}"
      -P "${PROJECT_SOURCE_DIR}/cmake/list_suites.cmake"
    BYPRODUCTS "${ctest_file}"
    VERBATIM)
  file(WRITE "${include_file}"
    "set(KAVRO_SUITE_PROPERTIES [==[${KAVRO_SUITE_PROPERTIES}]==])\n"
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  kavro_test_environment()
endfunction()

# Makes CTest, run in this folder of the build tree too, set the tests' environment script.
function(kavro_test_environment)
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(NOT "${KAVRO_TEST_ENVIRONMENT_SCRIPT}" IN_LIST includes)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${KAVRO_TEST_ENVIRONMENT_SCRIPT}")
  endif()
endfunction()

# kavro_fuzzer(NAME SOURCES ... [DEPS ...])
#   A libFuzzer target in the clang fuzzing build (make fuzz). The sanitised clang test tree builds
#   the same target with cmake/fuzz_smoke_main.cpp as its driver and runs it as a test for
#   KAVRO_FUZZ_SMOKE_SECONDS on generated inputs: every test run compiles and exercises each target
#   without a tree of its own.
set(KAVRO_FUZZ_SMOKE_SECONDS 3 CACHE STRING "Seconds each fuzz target runs as a test in the sanitised test tree")
function(kavro_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KAVRO_FUZZ)
    if(KAVRO_TESTS AND KAVRO_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_smoke_main.cpp)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/cmake/fuzz_smoke_main.cpp PROPERTIES
        SKIP_UNITY_BUILD_INCLUSION ON)
      target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
      target_link_libraries(${name} PRIVATE ${ARG_DEPS})
      add_test(NAME ${name} COMMAND ${name} --seconds ${KAVRO_FUZZ_SMOKE_SECONDS} --seed 1)
      set_tests_properties(${name} PROPERTIES ${KAVRO_TEST_PROPERTIES})
      kavro_test_environment()
    endif()
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KAVRO_FUZZERS ${name})
endfunction()
