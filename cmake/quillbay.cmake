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
function(qb_tests name)
  if(NOT QB_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "SHARDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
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
