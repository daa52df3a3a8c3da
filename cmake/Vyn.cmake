# Build helpers shared by every project folder.
#
# Compile time: each library and each test program is built as a unity build
# (its sources joined into a few translation units, VYN_UNITY_BATCH files each).
# Precompiled headers of the standard library and GoogleTest for every target
# (VYN_PRECOMPILED_HEADERS) save only about 5 % more on top of that, take
# about 1.3 GB per gcc build folder, and differ from folder to folder, so that
# ccache could no longer share objects between work trees and CI's fresh
# clone: they are off by default. Where the parse is most of a compile, the
# headers are precompiled once, named from the include path, and shared
# (vyn_precompile): the sample game's tests take tools/SampleGameRun.h; the
# test programs of the libraries take one of two sets of the standard
# library, GoogleTest and the engine's most included headers
# (vyn_test_headers), the benchmarks one set and the fuzz targets another.
# Cold (no compiler cache), in processor seconds on 2 cores of a machine
# shared with other builds (load 20 to 27): 7 unity sources of 4 test
# programs 130 before, 96 after, both shared headers' compiles included; 27
# of the 108 fuzz targets 52 before, 31 after; 17 of the 53 benchmarks 59
# before, 33 after. The optimised, sanitized unity sources of the libraries
# gain nothing measurable (a GameLayer source: 14.8 s either way): their
# compile is the optimiser's.
#
# A unity build joins the file-local names of its files: a static function, a
# name in an anonymous namespace or a macro must not be defined twice in one
# project folder. Rename the newer one, or, where that is awkward, keep a file
# out of the unity build (top-level CMakeLists.txt):
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

option(VYN_UNITY "Unity builds of the libraries and the tests" ON)
set(VYN_UNITY_BATCH 16 CACHE STRING "Source files per unity translation unit")
option(VYN_PRECOMPILED_HEADERS "Precompiled headers (standard library, GoogleTest)" OFF)

# Standard headers most of the tree includes; cheap to parse once per target.
set(VYN_PCH_STD <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <functional> <memory> <new> <string> <utility> <vector>)

function(_vyn_speed_up TARGET)
  set(_pch)
  foreach(_h ${VYN_PCH_STD} ${ARGN})
    list(APPEND _pch "$<$<COMPILE_LANGUAGE:CXX>:${_h}>")
  endforeach()
  if(VYN_UNITY)
    set_target_properties(${TARGET} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VYN_UNITY_BATCH})
    # gcc takes a source that a unity file includes for a header, and so warns
    # that the test classes deriving from a fixture in its anonymous namespace
    # use a file-local type.
    target_compile_options(${TARGET} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # A target that takes another's precompiled headers (vyn_precompile
  # REUSE) keeps them.
  get_target_property(_reused ${TARGET} PRECOMPILE_HEADERS_REUSE_FROM)
  if(VYN_PRECOMPILED_HEADERS AND NOT _reused)
    target_precompile_headers(${TARGET} PRIVATE ${_pch})
  endif()
endfunction()

# vyn_precompile(TARGET HEADER...): the headers compiled once for the
# target's sources, which each take them first. Name a header in quotes or
# angle brackets, to be found on the include path: the file the precompiled
# header is made from then names no folder of the work tree. ccache keeps
# the precompiled header and the objects using it (VYN_PCH_LAUNCHER,
# top-level CMakeLists.txt: a second build of the folder takes them all
# from the cache).
#
# vyn_precompile(TARGET REUSE OTHER): the target's sources take OTHER's
# precompiled headers, made once (OTHER is compiled with the same options;
# definitions of the target's own that the headers do not use may differ).
function(vyn_precompile TARGET)
  if(ARGV1 STREQUAL "REUSE")
    target_precompile_headers(${TARGET} REUSE_FROM ${ARGV2})
  else()
    target_precompile_headers(${TARGET} PRIVATE ${ARGN})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${TARGET} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  if(VYN_PCH_LAUNCHER)
    set_target_properties(${TARGET} PROPERTIES CXX_COMPILER_LAUNCHER "${VYN_PCH_LAUNCHER}")
  endif()
endfunction()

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
  target_compile_options(${NAME} PRIVATE ${VYN_FUZZ_COVERAGE})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
  _vyn_speed_up(${NAME})
endfunction()

# vyn_program(TARGET): what every executable of ours takes: the sanitizer
# defaults in the sanitizer build (cmake/SanitizerOptions.cpp, compiled once
# for all of them).
function(vyn_program TARGET)
  if(VYN_SANITIZE OR VYN_FUZZ)
    if(NOT TARGET VynSanitizerOptions)
      add_library(VynSanitizerOptions OBJECT ${PROJECT_SOURCE_DIR}/cmake/SanitizerOptions.cpp)
    endif()
    target_link_libraries(${TARGET} PRIVATE VynSanitizerOptions)
  endif()
endfunction()

# vyn_test_headers(NAME DEPS ... HEADERS ...): the headers that the test
# programs naming NAME (vyn_tests HEADERS) parse in most of their sources,
# precompiled once for all of them: the standard library, GoogleTest and
# those HEADERS, found through DEPS. A test program's unity source spends
# about a third of its compile parsing them again.
function(vyn_test_headers NAME)
  cmake_parse_arguments(ARG "" "" "DEPS;HEADERS" ${ARGN})
  add_library(${NAME} OBJECT ${PROJECT_SOURCE_DIR}/cmake/Empty.cpp)
  target_link_libraries(${NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  vyn_test_code(TARGET ${NAME})
  vyn_precompile(${NAME} ${VYN_PCH_STD} <map> <optional> <gtest/gtest.h> <gmock/gmock.h> ${ARG_HEADERS})
endfunction()

# vyn_tests(NAME [LIBRARY LIB] [DEPS ...] [HEADERS H] [TEST_OPTIONS ...]):
# one test executable per project from NAME/Tests/*.cpp, linked with the
# project's library (LIB, default NAME); its sources take the precompiled
# headers of H (vyn_test_headers); TEST_OPTIONS go to vyn_test_shards.
function(vyn_tests NAME)
  cmake_parse_arguments(ARG "" "LIBRARY;HEADERS" "DEPS;TEST_OPTIONS" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY ${NAME})
  endif()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${NAME}/Tests/*.cpp)
  get_property(_plain GLOBAL PROPERTY VYN_PLAIN_TEST_SOURCES)
  if(_plain)
    list(REMOVE_ITEM _srcs ${_plain})
  endif()
  if(NOT _srcs)
    return()
  endif()
  add_executable(${NAME}Tests ${_srcs})
  target_link_libraries(${NAME}Tests PRIVATE ${ARG_LIBRARY} TestKit ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${NAME}/Tests/Main.cpp)
    target_link_libraries(${NAME}Tests PRIVATE GTest::gtest_main)
  endif()
  if(ARG_HEADERS)
    vyn_precompile(${NAME}Tests REUSE ${ARG_HEADERS})
  endif()
  _vyn_speed_up(${NAME}Tests <gtest/gtest.h>)
  vyn_program(${NAME}Tests)
  vyn_test_code(TARGET ${NAME}Tests)
  vyn_test_shards(${NAME}Tests ${ARG_TEST_OPTIONS})
endfunction()

# vyn_test_code(TARGET target | SOURCES file...): test code, run once per
# case, compiled unoptimised (a third of its compile time; the engine's
# libraries keep their optimisation) and, in the sanitizer build, without
# UndefinedBehaviorSanitizer's checks, a quarter of what is left: the code
# the tests call keeps them, and AddressSanitizer still checks the tests'
# own reads and writes.
function(vyn_test_code)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES" ${ARGN})
  set(_options -O0)
  if(VYN_SANITIZE OR VYN_FUZZ)
    list(APPEND _options -fno-sanitize=undefined)
  endif()
  if(ARG_TARGET)
    target_compile_options(${ARG_TARGET} PRIVATE ${_options})
  endif()
  if(ARG_SOURCES)
    set_property(SOURCE ${ARG_SOURCES} APPEND PROPERTY COMPILE_OPTIONS ${_options})
  endif()
endfunction()

# vyn_test_shards(TARGET [LIMIT seconds] [SHARD_SIZE n] [COST c]
#                 [SLOW suite... [SLOW_SHARD_SIZE n] [SLOW_COST c]]
#                 [UNDER_X test...] [FIXTURES fixture...]
#                 [ENVIRONMENT NAME=VALUE...]): the ctest entries of a GoogleTest
# program, one per test, named <TARGET>.<suite>.<test>. The tests run
# SHARD_SIZE at a time (default VYN_TEST_SHARD_SIZE) in one process
# (cmake/TestShards.cmake, tools/test-shard.sh); LIMIT (default 300) is what
# one test may take. A program of long tests takes small shards and a COST
# above the others' (a shard's default is its count of tests), so that
# ctest starts its shards first and they do not end the run alone; so do
# the long suites of a program of short tests, named in SLOW (shards of
# SLOW_SHARD_SIZE tests, default 4, of SLOW_COST, default 100). The
# tests named in UNDER_X run alone on an X display of their own (xvfb-run)
# where it is installed. Each shard requires the ctest FIXTURES (what they
# set up is done once a run, before the first shard) and runs with the
# ENVIRONMENT's variables, which may name what the fixtures made.
set(VYN_TEST_SHARD_SIZE 40 CACHE STRING "Tests run in one process of a test program")
find_program(VYN_XVFB_RUN xvfb-run)
function(vyn_test_shards TARGET)
  cmake_parse_arguments(ARG "" "LIMIT;SHARD_SIZE;COST;SLOW_SHARD_SIZE;SLOW_COST" "UNDER_X;SLOW;FIXTURES;ENVIRONMENT"
                        ${ARGN})
  if(NOT ARG_SLOW_SHARD_SIZE)
    set(ARG_SLOW_SHARD_SIZE 4)
  endif()
  if(NOT ARG_SLOW_COST)
    set(ARG_SLOW_COST 100)
  endif()
  if(NOT ARG_LIMIT)
    set(ARG_LIMIT 300)
  endif()
  if(NOT ARG_SHARD_SIZE)
    set(ARG_SHARD_SIZE ${VYN_TEST_SHARD_SIZE})
  endif()
  set(_base "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}")
  string(CONCAT _content
    "if(EXISTS \"$<TARGET_FILE:${TARGET}>\")\n"
    "  if(NOT EXISTS \"${_base}_tests.cmake\" OR\n"
    "     NOT \"${_base}_tests.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${TARGET}>\" OR\n"
    "     NOT \"${_base}_tests.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(PROGRAM [==[$<TARGET_FILE:${TARGET}>]==])\n"
    "    set(NAME [==[${TARGET}]==])\n"
    "    set(WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])\n"
    "    set(TESTS_FILE [==[${_base}_tests.cmake]==])\n"
    "    set(LIMIT ${ARG_LIMIT})\n"
    "    set(SHARD_SIZE ${ARG_SHARD_SIZE})\n"
    "    set(COST [==[${ARG_COST}]==])\n"
    "    set(UNDER_X [==[${ARG_UNDER_X}]==])\n"
    "    set(SLOW [==[${ARG_SLOW}]==])\n"
    "    set(SLOW_SHARD_SIZE ${ARG_SLOW_SHARD_SIZE})\n"
    "    set(SLOW_COST ${ARG_SLOW_COST})\n"
    "    set(FIXTURES [==[${ARG_FIXTURES}]==])\n"
    "    set(ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n"
    "    set(XVFB_RUN [==[${VYN_XVFB_RUN}]==])\n"
    "    include([==[${PROJECT_SOURCE_DIR}/cmake/TestShards.cmake]==])\n"
    "  endif()\n"
    "  include(\"${_base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${TARGET}_NOT_BUILT ${TARGET}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${_base}_include.cmake" CONTENT "${_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_base}_include.cmake")
endfunction()

# vyn_plain_tests(NAME SOURCE... [TEST_OPTIONS ...]): a test program built
# without the sanitizers, whatever the build, from the sources named alone
# (tests and the few sources they check): for what a sanitizer hides, such
# as the C library's own heap, which the sanitizers replace. A test source
# named here stays out of its project's test program (call this first).
function(vyn_plain_tests NAME)
  cmake_parse_arguments(ARG "" "" "TEST_OPTIONS" ${ARGN})
  set(_srcs)
  foreach(_src ${ARG_UNPARSED_ARGUMENTS})
    list(APPEND _srcs ${PROJECT_SOURCE_DIR}/${_src})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VYN_PLAIN_TEST_SOURCES ${_srcs})
  add_executable(${NAME} ${_srcs})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${NAME} PRIVATE Threads::Threads GTest::gtest GTest::gtest_main)
  _vyn_drop_sanitizers(${NAME} COMPILE_OPTIONS LINK_OPTIONS)
  target_compile_options(${NAME} PRIVATE -UVYN_SANITIZE -UVYN_FUZZ)
  vyn_test_shards(${NAME} ${ARG_TEST_OPTIONS})
endfunction()

# _vyn_drop_sanitizers(TARGET PROPERTY...): the sanitizer options taken out
# of the target's COMPILE_OPTIONS and/or LINK_OPTIONS.
function(_vyn_drop_sanitizers TARGET)
  foreach(_property ${ARGN})
    get_target_property(_options ${TARGET} ${_property})
    if(_options)
      list(FILTER _options EXCLUDE REGEX "^-f(no-)?sanitize")
      set_target_properties(${TARGET} PROPERTIES ${_property} "${_options}")
    endif()
  endforeach()
endfunction()

# vyn_fuzz(NAME SOURCE DEPS ...): a libFuzzer target.
function(vyn_fuzz NAME SOURCE)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${NAME} ${SOURCE})
  target_compile_options(fuzz_${NAME} PRIVATE ${VYN_FUZZ_COVERAGE})
  target_link_libraries(fuzz_${NAME} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${NAME} PRIVATE -fsanitize=fuzzer)
  vyn_program(fuzz_${NAME})
endfunction()

# vyn_fuzz_targets(PROGRAM SOURCES ... DEPS ...): libFuzzer targets linked as
# one program, which runs the target named by the name it is started under:
# <build>/fuzz/fuzz_<Name>, a link to the program, for every SOURCE
# fuzz/<Name>.cpp (cmake/FuzzDispatch.cpp.in). A program each cost a link
# of the engine's libraries each and some 40 MB of build folder each. Each
# source keeps its own entry points, renamed where it is compiled; the
# program holds what any of its targets links. Called from the top-level
# folder: ninja's alias of a target of the fuzz folder, fuzz/fuzz_<Name>,
# would be the link's own path.
function(vyn_fuzz_targets PROGRAM)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(VYN_FUZZ_DECLARATIONS "")
  set(VYN_FUZZ_ENTRIES "")
  set(_folder ${CMAKE_BINARY_DIR}/fuzz)
  foreach(_src ${ARG_SOURCES})
    get_filename_component(_name ${_src} NAME_WE)
    # The names a target defines: its entry points (the set-up one is
    # optional), and the pointer that makes the linker take the engine's
    # operators new and delete.
    set_property(SOURCE ${_src} APPEND PROPERTY COMPILE_DEFINITIONS
                 LLVMFuzzerTestOneInput=VynFuzz_${_name} LLVMFuzzerInitialize=VynFuzzInitialize_${_name}
                 g_engineNew=g_engineNew_${_name})
    string(APPEND VYN_FUZZ_DECLARATIONS "int VynFuzz_${_name}(const uint8_t* data, size_t size);\n"
           "__attribute__((weak)) int VynFuzzInitialize_${_name}(int* argc, char*** argv);\n")
    string(APPEND VYN_FUZZ_ENTRIES "    {\"fuzz_${_name}\", &VynFuzz_${_name}, &VynFuzzInitialize_${_name}},\n")
    # The link, made again when it is missing; ninja fuzz_<Name> builds the
    # program and it.
    add_custom_command(OUTPUT ${_folder}/fuzz_${_name}
                       COMMAND ln -sfn ${PROGRAM} fuzz_${_name}
                       DEPENDS ${PROGRAM} WORKING_DIRECTORY ${_folder} VERBATIM)
    add_custom_target(fuzz_${_name} ALL DEPENDS ${_folder}/fuzz_${_name})
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/FuzzDispatch.cpp.in ${_folder}/${PROGRAM}.cpp @ONLY)
  add_executable(${PROGRAM} ${ARG_SOURCES} ${_folder}/${PROGRAM}.cpp)
  set_target_properties(${PROGRAM} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_folder})
  target_compile_options(${PROGRAM} PRIVATE ${VYN_FUZZ_COVERAGE})
  target_link_libraries(${PROGRAM} PRIVATE ${ARG_DEPS})
  target_link_options(${PROGRAM} PRIVATE -fsanitize=fuzzer)
  vyn_program(${PROGRAM})
endfunction()

# vyn_bench(NAME SOURCE DEPS ...): a Google Benchmark program (not a test).
# Its figures come from the optimised build. In the sanitizer build it is
# only compiled and linked, so that it stays whole: its own sources there
# are compiled without optimisation and without the sanitizers' checks
# (a tenth of that build's time otherwise), and all the benchmarks are
# linked as one program, bench-check, which is never run (a link each cost
# as much as their compiles): bench_<Name> is the benchmark's objects, its
# main renamed, with its libraries for bench-check's link (the engine's
# libraries linked whole there as plainly: the link is what is checked).
function(vyn_bench NAME SOURCE)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  if(NOT (VYN_SANITIZE OR VYN_FUZZ))
    add_executable(bench_${NAME} ${SOURCE})
    target_link_libraries(bench_${NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    vyn_program(bench_${NAME})
    return()
  endif()
  list(REMOVE_ITEM ARG_DEPS -Wl,--whole-archive -Wl,--no-whole-archive)
  add_library(bench_${NAME} OBJECT ${SOURCE})
  target_link_libraries(bench_${NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(bench_${NAME} PRIVATE main=VynBenchMain_${NAME})
  _vyn_drop_sanitizers(bench_${NAME} COMPILE_OPTIONS)
  target_compile_options(bench_${NAME} PRIVATE -O0)
  if(NOT TARGET bench-check)
    add_executable(bench-check ${PROJECT_SOURCE_DIR}/cmake/BenchCheck.cpp)
    set_target_properties(bench-check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    vyn_program(bench-check)
    # The headers most benchmarks parse (the standard library, Google
    # Benchmark, glm and the engine's object layer: two thirds of such a
    # compile), precompiled once for all of them by a target of their
    # flags, whose header each benchmark takes (vyn_precompile REUSE).
    add_library(bench-headers OBJECT ${PROJECT_SOURCE_DIR}/cmake/Empty.cpp)
    target_link_libraries(bench-headers PRIVATE TestKit benchmark::benchmark)
    _vyn_drop_sanitizers(bench-headers COMPILE_OPTIONS)
    target_compile_options(bench-headers PRIVATE -O0)
    vyn_precompile(bench-headers ${VYN_PCH_STD} <map> <benchmark/benchmark.h> <glm/glm.hpp> <glm/gtc/quaternion.hpp>
                   [["KernelCore/Sources/Memory/EngineHeap.h"]] [["KernelCore/Sources/Stream/MemStream.h"]]
                   [["KernelCore/Sources/Tools/Log.h"]] [["KernelCore/Sources/Math/Matrix.h"]]
                   [["KernelCore/Sources/Display/RenderManager.h"]] [["KernelCom/Sources/ComBasis/ComInstance.h"]]
                   [["KernelCom/Sources/ComBasis/ComHandle.h"]] [["KernelCom/Sources/ComBasis/ClassDescriptor.h"]]
                   [["KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"]]
                   [["KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"]]
                   [["KernelCom/Sources/Database/DatabaseService.h"]] [["3DEngine/Sources/SceneGraph/Node/Node.h"]])
  endif()
  target_link_libraries(bench-check PRIVATE bench_${NAME})
  vyn_precompile(bench_${NAME} REUSE bench-headers)
endfunction()
