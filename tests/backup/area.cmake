# The tests on the small volume take its lock: they fill it for real.
file(GLOB backup_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/backup/*.cpp)
add_executable(backup_tests ${backup_test_sources})
target_link_libraries(backup_tests PRIVATE tvtestsupport gtest_main)
gtest_discover_tests(backup_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  TEST_FILTER "-SmallDrive*" TEST_LIST backup_tests_common
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT 600)
gtest_discover_tests(backup_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  TEST_FILTER "SmallDrive*" TEST_LIST backup_tests_small_drive
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT 600 RESOURCE_LOCK tv_small_drive)
