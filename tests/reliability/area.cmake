# Fault and soak scenarios: one executable with its own main (it prints the
# closing table). It links the resources (the idle panel is the real dialog)
# and the end-to-end harness (files held by tvhold.exe, the real tvstart.exe
# killed mid-copy). Scenarios on the shared desktop take its lock, those that
# fill the small volume take the volume's. Names begin with "reliability." so
# scripts/test -R reliability runs the suite.
file(GLOB reliability_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/reliability/*.cpp)
add_executable(reliability_tests ${reliability_sources} ${TV_RESOURCES})
target_link_libraries(reliability_tests PRIVATE tvharness tvtestsupport gtest)
add_dependencies(reliability_tests tvstart tvhold tvinisave)
gtest_discover_tests(reliability_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "reliability." NO_PRETTY_VALUES
  TEST_FILTER "-Desktop*:FullVolume*" TEST_LIST reliability_tests_common
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT 900)
gtest_discover_tests(reliability_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "reliability." NO_PRETTY_VALUES
  TEST_FILTER "Desktop*" TEST_LIST reliability_tests_desktop
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT 900 RESOURCE_LOCK desktop)
gtest_discover_tests(reliability_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "reliability." NO_PRETTY_VALUES
  TEST_FILTER "FullVolume*" TEST_LIST reliability_tests_full_volume
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT 900 RESOURCE_LOCK tv_small_drive)
