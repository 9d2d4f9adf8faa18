# End-to-end scenarios of the archive and the server copy-back: the real
# tvstart.exe with the stand-ins. The scenarios of fixed_day_e2e_test.cpp need
# the date fixed for real, so they are an executable of their own that ctest
# runs through fixed_day.sh (libfaketime preloaded); every other test source
# here goes into the plain one. Both are listed when ctest starts, so a new
# test of either kind runs without being named here.
set(e2earchive_fixed_day_source ${CMAKE_CURRENT_LIST_DIR}/fixed_day_e2e_test.cpp)
set(e2earchive_shared_source ${CMAKE_CURRENT_LIST_DIR}/archive_e2e.cpp)
file(GLOB e2earchive_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM e2earchive_sources ${e2earchive_fixed_day_source})
add_executable(e2earchive_tests ${e2earchive_sources})
add_executable(e2earchive_fixed_day_tests ${e2earchive_fixed_day_source} ${e2earchive_shared_source})
foreach(target e2earchive_tests e2earchive_fixed_day_tests)
  target_link_libraries(${target} PRIVATE tvharness tvtestsupport gtest_main)
  add_dependencies(${target} tvstart tavro_1 tvindex tvcfg_1 tvlst_1 tvnet tvpower tvhold)
endforeach()

tv_discover_tests(e2earchive_tests TIMEOUT 600)
# fixed_day.sh stands before the Wine loader, for the listing too (it lists
# without fixing the day). Where no emulator runs the tests (a native Windows
# build) nothing fixes the day, and these are not run.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set_target_properties(e2earchive_fixed_day_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${TV_SLOT_RUN};bash;${CMAKE_CURRENT_LIST_DIR}/fixed_day.sh")
  tv_discover_tests(e2earchive_fixed_day_tests TIMEOUT 600)
endif()
