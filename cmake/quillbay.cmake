# qb_library(NAME SOURCES... [DEPS lib...])
# One static library per source folder; DEPS names the lower layers it may use.
function(qb_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# qb_tests(NAME [SHARDS n] SOURCES... DEPS lib...)
# A GoogleTest executable for the tests beside a folder's code. With SHARDS
# the executable is registered as n tests, each running its share of the
# cases, so ctest can spread a slow suite over the machine's cores.
# With QB_UNITY_TESTS the sources are compiled a few at a time in one
# compiler run (the test headers cost more than most test files); a file
# whose file-local names clash with another's is named in qb_tests_alone.
function(qb_tests name)
  if(NOT QB_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "SHARDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(QB_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QB_UNITY_BATCH})
    # gcc takes a fixture in an included file's anonymous namespace for a
    # header's; here every test file is included.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # clang's guesses that a table row lacks a comma or that a constant used
  # only under sizeof is unneeded; the tables and constants mean it. gcc's
  # -Werror build checks the test files with all of its warnings.
  target_compile_options(${name} PRIVATE
    $<$<CXX_COMPILER_ID:Clang>:-Wno-string-concatenation -Wno-unneeded-internal-declaration>)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(NOT A_SHARDS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "NO_COLOR=1")
    return()
  endif()
  math(EXPR last "${A_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}/${i} COMMAND ${name})
    set_tests_properties(${name}/${i} PROPERTIES ENVIRONMENT
      "NO_COLOR=1;GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# qb_tests_alone(FILE...)
# Test files of this folder compiled on their own even with QB_UNITY_TESTS:
# their file-local names (helpers, fixtures, constants) are also defined,
# or overloaded, by another test file of the same executable.
function(qb_tests_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# qb_fuzz(NAME SOURCES... DEPS lib...)
# A libFuzzer target, built only with -DQB_FUZZ=ON and clang. Its seed
# corpus lives in tests/fuzz/NAME/.
function(qb_fuzz name)
  if(NOT QB_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_compile_definitions(${name} PRIVATE QB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
