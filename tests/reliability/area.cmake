# Fault and soak scenarios: one executable with its own main (it prints the
# closing table). It links the resources (the idle panel is the real dialog)
# and the end-to-end harness (files held by tvhold.exe, the real tvstart.exe
# killed mid-copy). Each scenario runs in a slot of its own (its desktop, its
# small volume). Names begin with "reliability." so scripts/test -R
# reliability runs the suite.
file(GLOB reliability_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/reliability/*.cpp)
add_executable(reliability_tests ${reliability_sources} ${TV_RESOURCES})
target_link_libraries(reliability_tests PRIVATE tvharness tvtestsupport gtest)
add_dependencies(reliability_tests tvstart tvhold tvinisave)
# The soak and the idle ticks are the longest tests of the suite: a high cost
# has ctest start this area first, also on a fresh clone, where it has no
# times of an earlier run to order by.
tv_discover_tests(reliability_tests TIMEOUT 900 TEST_PREFIX "reliability." NO_PRETTY_VALUES
  TEST_FILTER "-DesktopIniSaver.*" PROPERTIES COST 100)
# The in-place saver's two writes come a few milliseconds apart. On a machine
# busy with other tests it can stall between them for longer than the
# program's guard waits (the file unchanged for 250 ms), and then a write of
# the program lands in the half-saved file; the saver's stalls are the test
# machine's, not the program's, so the scenario runs alone.
tv_discover_tests(reliability_tests ALONE TIMEOUT 900 TEST_PREFIX "reliability." NO_PRETTY_VALUES
  TEST_FILTER "DesktopIniSaver.*")
