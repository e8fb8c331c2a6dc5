# velto_add_test(module): one GoogleTest executable of every *_test.cpp in
# the calling folder, named <module>_test, linked with gtest_main and the
# module library, so that a new test file cannot be left out. Extra
# libraries go after LIBS.
function(velto_add_test module)
  if(NOT VELTO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${module}_test ${sources})
  target_link_libraries(${module}_test PRIVATE velto_${module} ${ARG_LIBS}
                        GTest::gtest_main)
  target_include_directories(${module}_test PRIVATE ${CMAKE_SOURCE_DIR}/src)
  # Tests find the source tree (the shipped profile, templates, sources)
  # through this one definition, in ctest or run by hand.
  target_compile_definitions(${module}_test PRIVATE VELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${module}_test DISCOVERY_TIMEOUT 60)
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
  target_compile_definitions(${name} PRIVATE VELTO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()
