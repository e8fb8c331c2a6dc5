# velto_add_test(module source...): one GoogleTest executable per module's
# tests, named <module>_test, linked with gtest_main and the module library.
# Extra libraries go after LIBS.
function(velto_add_test module)
  if(NOT VELTO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${module}_test ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${module}_test PRIVATE velto_${module} ${ARG_LIBS}
                        GTest::gtest_main)
  target_include_directories(${module}_test PRIVATE ${CMAKE_SOURCE_DIR}/src)
  gtest_discover_tests(${module}_test DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT
                       "VELTO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# velto_add_bench(name source... LIBS lib...): a Google Benchmark executable.
function(velto_add_bench name)
  if(NOT VELTO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()
