# What tvstart.exe carries for the people who install and run it: its file
# properties and its application manifest, read back from the built program.
tv_test_area(package)
target_link_libraries(package_tests PRIVATE tvharness version)
