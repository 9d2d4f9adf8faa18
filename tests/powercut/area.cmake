# Power-cut scenarios: the real tvstart.exe with its installation, WorkDir
# and targets on the power-cut drive that scripts/powercut.sh mounts
# (tests/powercut/powercutfs.c, a FUSE file system built with the host
# compiler), cut at seeded moments. One executable with its own main (it
# prints the closing table). A cut takes every unflushed write of the whole
# drive, so every test takes the "powercut" lock (the drive is one mount for
# the machine; each slot's prefix links to it). Names begin with "powercut."
# so scripts/test -R powercut runs them.
file(GLOB powercut_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/powercut/*.cpp)
add_executable(powercut_tests ${powercut_sources})
target_link_libraries(powercut_tests PRIVATE tvharness tvtestsupport gtest)
add_dependencies(powercut_tests tvstart tavro_1 tvindex tvcfg_1 tvlst_1 tvnet tvpower tvhold)
tv_discover_tests(powercut_tests TIMEOUT 300 TEST_PREFIX "powercut." NO_PRETTY_VALUES
  TEST_FILTER "PowerCutDriveUnderWine.*" TEST_LIST powercut_tests_drive
  PROPERTIES RESOURCE_LOCK powercut)
# They are the suite's longest tests and run one at a time, so they are
# started first (a high COST) and run beside the rest rather than after it.
tv_discover_tests(powercut_tests TIMEOUT 1800 TEST_PREFIX "powercut." NO_PRETTY_VALUES
  TEST_FILTER "-PowerCutDriveUnderWine.*" TEST_LIST powercut_tests_scenarios
  PROPERTIES RESOURCE_LOCK powercut COST 10000)

# The file system's own model, natively on a mount of its own (no lock: its
# cuts reach only that mount). Exit 77 is a skip: no compiler, no libfuse3,
# no /dev/fuse or a refused mount, said in one line.
add_test(NAME powercut.FileSystemModel
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/powercut/model_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(powercut.FileSystemModel PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
