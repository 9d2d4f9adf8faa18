# End-to-end scenarios: the real tvstart.exe with the stand-ins, each on its
# slot's desktop.
tv_test_area(e2e)
target_link_libraries(e2e_tests PRIVATE tvharness)
add_dependencies(e2e_tests tvstart tavro_1 tvindex tvcfg_1 tvlst_1 tvnet tvpower tvhold)

# Wine takes the time zone from the TZ variable of the wine64 process, and a
# program it starts inherits that zone; a Windows process cannot change it
# for its children. So the zone scenarios run as their own executable, once
# per zone, with TZ set in ctest's environment.
add_executable(e2e_zone_tests ${CMAKE_CURRENT_LIST_DIR}/zone/time_zone_e2e_test.cpp)
target_link_libraries(e2e_zone_tests PRIVATE tvharness gtest_main)
add_dependencies(e2e_zone_tests tvstart)
foreach(zone "Europe/Budapest=-1" "America/New_York=5" "Asia/Kolkata=-5" "UTC=0")
  string(REPLACE "=" ";" parts "${zone}")
  list(GET parts 0 tz)
  list(GET parts 1 expected)
  string(REPLACE "/" "_" name "${tz}")
  add_test(NAME e2e.TimeZoneOfTheSystemIsStoredAsWholeHours.${name} COMMAND e2e_zone_tests)
  set_tests_properties(e2e.TimeZoneOfTheSystemIsStoredAsWholeHours.${name} PROPERTIES
    ENVIRONMENT "TZ=${tz};TV_EXPECTED_ZONE=${expected}"
    ${TV_SLOT} TIMEOUT 300)
endforeach()

# The program's own entry with one start-up step made to fail through its
# test seam, for the start-up failure scenarios.
add_executable(startup_probe WIN32 ${CMAKE_CURRENT_LIST_DIR}/probe/startup_probe.cpp ${TV_RESOURCES})
target_link_libraries(startup_probe PRIVATE tvcore)
add_dependencies(e2e_tests startup_probe)
target_compile_definitions(e2e_tests PRIVATE "TV_STARTUP_PROBE=\"$<TARGET_FILE:startup_probe>\"")
