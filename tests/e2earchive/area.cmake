# End-to-end scenarios of the archive and the server copy-back: the real
# tvstart.exe with the stand-ins on the shared desktop (hence the desktop lock).
# The tests listed from archive_dialog_e2e_test.cpp run as they are; those of
# fixed_day_e2e_test.cpp need the date fixed for real, so ctest runs them
# through fixed_day.sh with libfaketime preloaded, one ctest per test.
file(GLOB e2earchive_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(e2earchive_tests ${e2earchive_sources})
target_link_libraries(e2earchive_tests PRIVATE tvharness tvtestsupport gtest_main)
add_dependencies(e2earchive_tests tvstart tavro_1 tvindex tvcfg_1 tvlst_1 tvnet tvpower tvhold)

gtest_add_tests(TARGET e2earchive_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_dialog_e2e_test.cpp
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  TEST_LIST e2earchive_plain)
set_tests_properties(${e2earchive_plain} PROPERTIES RESOURCE_LOCK desktop TIMEOUT 600)

foreach(name
    WithAllFilesTheServerReceivesTodaysDatabasesAndTheAccountFiles
    UnreadableServerIniKeepsTheCheckBoxLocked
    ServerMainProgramStartingAfterTheTickBlocksTheCopy
    AMissingSourceFailsItsStepAndTheOtherStepsStillRun
    NothingHappensUnlessTheStationIsAClient)
  add_test(NAME ClientStation.${name}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fixed_day.sh $<TARGET_FILE:e2earchive_tests> ClientStation.${name})
  set_tests_properties(ClientStation.${name} PROPERTIES RESOURCE_LOCK desktop TIMEOUT 600)
endforeach()
