# What tvstart.exe carries for the people who install and run it: its file
# properties and its application manifest, read back from the built program.
tv_test_area(package)
target_link_libraries(package_tests PRIVATE tvharness version)

# The zip scripts/package makes (scripts/test makes it before the tests),
# unpacked and started in a fresh prefix, driven by tools/tvdrive.exe.
add_test(NAME package.TheUnpackedPackageStartsItsPanelInAFreshPrefixAndCloses
  COMMAND ${TV_SLOT_RUN} bash ${CMAKE_CURRENT_LIST_DIR}/unpacked_package.sh
          ${CMAKE_BINARY_DIR}/package/${TV_PACKAGE_NAME}.zip $<TARGET_FILE:tvdrive>)
set_tests_properties(package.TheUnpackedPackageStartsItsPanelInAFreshPrefixAndCloses PROPERTIES
  ${TV_SLOT} TIMEOUT 300)
