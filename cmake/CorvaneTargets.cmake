# cvn_library(<name> [DEPS <public libs>...] [PRIVATE_DEPS <libs>...] [TEST_DEPS <libs>...])
#
# Builds the static library of the calling folder from its *.cpp files, and a test program from
# the folder's *_test.cpp files (GoogleTest, discovered by CTest). New files are picked up without
# editing the CMake files.
function(cvn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

function(cvn_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_ENV;TEST_LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(tests ${sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  cvn_warnings(${name})
  if(BUILD_TESTING AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} cvn_testing ${A_TEST_DEPS} GTest::gmock GTest::gtest_main)
    cvn_warnings(${name}_tests)
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${A_TEST_ENV}" LABELS "${name};${A_TEST_LABELS}" TIMEOUT ${CVN_TEST_TIMEOUT})
  endif()
endfunction()
