# Run by ctest before the tests (vyn_test_shards in cmake/Vyn.cmake): lists
# the tests of a GoogleTest program and writes the ctest entries that run
# them, again only when the program changed.
#
# Each test keeps an entry of its own name, <program>.<suite>.<test>, which
# reports its verdict and output, and which `ctest -N` lists and `ctest -R`
# selects. The tests themselves run a shard at a time, a few dozen tests in
# one process (tools/test-shard.sh); a shard is a fixture its tests require,
# so that selecting one test runs its shard first. Tests named in UNDER_X
# run alone under xvfb-run, on an X display of their own (its number
# searched from one picked by the process id: two searches from the same
# number at once may both take it).
#
# Variables: PROGRAM (its path), NAME (the target), WORKING_DIRECTORY,
# SOURCE_DIR, TESTS_FILE (written), LIMIT (seconds a test may take),
# SHARD_SIZE, COST (of each shard; empty: its count of tests), UNDER_X (a
# list of test names), XVFB_RUN (its path or empty), SLOW (a list of suite
# names: their tests run in shards of their own of SLOW_SHARD_SIZE tests, of
# COST SLOW_COST), FIXTURES (a list: the ctest fixtures each shard requires),
# ENVIRONMENT (a list of NAME=VALUE: each shard's own variables).

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                TIMEOUT 120
                OUTPUT_VARIABLE output
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${output}")
endif()

# The listing: "Suite." lines (a comment may follow) and indented test
# names (a parameter comment may follow).
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(tests)
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ #]+)" AND suite)
    list(APPEND tests "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

get_filename_component(shards "${TESTS_FILE}" DIRECTORY)
set(shards "${shards}/${NAME}-shards")
file(REMOVE_RECURSE "${shards}")
file(MAKE_DIRECTORY "${shards}/results")
set(shard_script "${SOURCE_DIR}/tools/test-shard.sh")

# What every shard, and every test run alone under X, requires and is given
# besides a shard's own fixture.
set(shard_properties "")
if(FIXTURES)
  string(APPEND shard_properties " FIXTURES_REQUIRED [==[${FIXTURES}]==]")
endif()
if(ENVIRONMENT)
  string(APPEND shard_properties " ENVIRONMENT [==[${ENVIRONMENT}]==]")
endif()

set(script "")
macro(flush)
  file(APPEND "${TESTS_FILE}.new" "${script}")
  set(script "")
endmacro()
file(WRITE "${TESTS_FILE}.new" "")

set(shard 0)
set(in_shard 0)
set(shard_list "")
set(shard_slow FALSE)
macro(close_shard)
  if(in_shard GREATER 0)
    if(shard_slow)
      set(shard_cost ${SLOW_COST})
    elseif(COST)
      set(shard_cost ${COST})
    else()
      set(shard_cost ${in_shard})
    endif()
    file(WRITE "${shards}/${shard}.txt" "${shard_list}")
    string(APPEND script
           "add_test([==[${NAME}:shard${shard}]==] bash [==[${shard_script}]==] [==[${PROGRAM}]==] "
           "[==[${shards}/${shard}.txt]==] [==[${shards}/results]==] ${LIMIT})\n"
           "set_tests_properties([==[${NAME}:shard${shard}]==] PROPERTIES FIXTURES_SETUP [==[${NAME}:shard${shard}]==] "
           "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] TIMEOUT 3600 COST ${shard_cost}${shard_properties})\n")
    math(EXPR shard "${shard} + 1")
    set(in_shard 0)
    set(shard_list "")
  endif()
endmacro()

foreach(test IN LISTS tests)
  set(entry "${NAME}.${test}")
  if(test MATCHES "(^|\\.)DISABLED_")
    string(APPEND script "add_test([==[${entry}]==] [==[${PROGRAM}]==] --gtest_filter=${test})\n"
                         "set_tests_properties([==[${entry}]==] PROPERTIES DISABLED TRUE)\n")
  elseif(XVFB_RUN AND test IN_LIST UNDER_X)
    string(APPEND script
           "add_test([==[${entry}]==] sh -c [==[exec \"$0\" -a -n $((100 + $$ % 900)) \"$@\"]==] [==[${XVFB_RUN}]==] "
           "[==[${PROGRAM}]==] --gtest_filter=${test})\n"
           "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] "
           "TIMEOUT ${LIMIT} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]${shard_properties})\n")
  else()
    # A test of a slow suite starts a shard of slow tests, and the first
    # test after them a plain one.
    string(REGEX REPLACE "\\.[^.]*$" "" test_suite "${test}")
    if(test_suite IN_LIST SLOW)
      set(test_slow TRUE)
    else()
      set(test_slow FALSE)
    endif()
    if(NOT test_slow STREQUAL shard_slow)
      close_shard()
      set(shard_slow ${test_slow})
    endif()
    string(APPEND shard_list "${test}\n")
    math(EXPR in_shard "${in_shard} + 1")
    string(REPLACE "/" "%" result "${test}")
    string(APPEND script
           "add_test([==[${entry}]==] cat [==[${shards}/results/${result}]==])\n"
           "set_tests_properties([==[${entry}]==] PROPERTIES FIXTURES_REQUIRED [==[${NAME}:shard${shard}]==] "
           "PASS_REGULAR_EXPRESSION [==[^passed]==] SKIP_REGULAR_EXPRESSION [==[^skipped]==])\n")
    if(in_shard GREATER_EQUAL SHARD_SIZE OR (shard_slow AND in_shard GREATER_EQUAL SLOW_SHARD_SIZE))
      close_shard()
    endif()
  endif()
  string(LENGTH "${script}" length)
  if(length GREATER 100000)
    flush()
  endif()
endforeach()
close_shard()
flush()
file(RENAME "${TESTS_FILE}.new" "${TESTS_FILE}")
cmake_policy(POP)
