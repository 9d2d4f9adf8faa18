# Two stations backing up into one target at the same moment: two Wine
# prefixes (each its own wineserver, desktop and computer name) share the
# server's disk, and a driver inside each presses "Create Backup" at an
# agreed millisecond. The rounds are run and checked by two_stations.py; the
# station driver is the one program of this area.
add_executable(station_driver ${CMAKE_CURRENT_LIST_DIR}/station_driver.cpp)
target_link_libraries(station_driver PRIVATE tvharness)
add_dependencies(station_driver tvstart tvlayout)

# It copies the slot's ready prefix for its two stations and gives each its
# own display.
add_test(NAME stations.TwoStationsBackingUpIntoOneTargetAtOnceLeaveEveryCopyWholeAndNoBox
  COMMAND ${TV_SLOT_RUN} python3 ${CMAKE_CURRENT_LIST_DIR}/two_stations.py
    --tvstart $<TARGET_FILE:tvstart> --layout $<TARGET_FILE:tvlayout>
    --driver $<TARGET_FILE:station_driver> --work ${CMAKE_CURRENT_BINARY_DIR}/stations)
set_tests_properties(stations.TwoStationsBackingUpIntoOneTargetAtOnceLeaveEveryCopyWholeAndNoBox PROPERTIES
  ${TV_SLOT} TIMEOUT 1800 SKIP_RETURN_CODE 77)
