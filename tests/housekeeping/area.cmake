# Own main: the executable is also the process that holds a scratch table
# open without sharing ("--hold-file PATH SECONDS").
file(GLOB housekeeping_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/housekeeping/*.cpp)
add_executable(housekeeping_tests ${housekeeping_test_sources})
target_link_libraries(housekeeping_tests PRIVATE tvtestsupport gtest)
gtest_discover_tests(housekeeping_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT 600)
