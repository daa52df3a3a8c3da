# vyn_library(NAME [SOURCE_DIR DIR] DEPS ...): a static library from every
# source under DIR/Sources (DIR defaults to NAME).
function(vyn_library NAME)
  cmake_parse_arguments(ARG "" "SOURCE_DIR" "DEPS" ${ARGN})
  if(NOT ARG_SOURCE_DIR)
    set(ARG_SOURCE_DIR ${NAME})
  endif()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${ARG_SOURCE_DIR}/Sources/*.cpp
       ${PROJECT_SOURCE_DIR}/${ARG_SOURCE_DIR}/Sources/*.c)
  if(NOT _srcs)
    set(_srcs ${PROJECT_SOURCE_DIR}/cmake/Empty.cpp)
  endif()
  add_library(${NAME} STATIC ${_srcs})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
endfunction()

# vyn_tests(NAME [LIBRARY LIB] [DEPS ...]): one test executable per project
# from NAME/Tests/*.cpp, linked with the project's library (LIB, default NAME).
function(vyn_tests NAME)
  cmake_parse_arguments(ARG "" "LIBRARY" "DEPS" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY ${NAME})
  endif()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${NAME}/Tests/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${NAME}Tests ${_srcs})
  target_link_libraries(${NAME}Tests PRIVATE ${ARG_LIBRARY} TestKit ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${NAME}/Tests/Main.cpp)
    target_link_libraries(${NAME}Tests PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${NAME}Tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES TIMEOUT 300)
endfunction()

# vyn_fuzz(NAME SOURCE DEPS ...): a libFuzzer target.
function(vyn_fuzz NAME SOURCE)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${NAME} ${SOURCE})
  target_link_libraries(fuzz_${NAME} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VYN_FUZZ_TARGETS fuzz_${NAME})
endfunction()

# vyn_bench(NAME SOURCE DEPS ...): a Google Benchmark program (not a test).
function(vyn_bench NAME SOURCE)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${NAME} ${SOURCE})
  target_link_libraries(bench_${NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
