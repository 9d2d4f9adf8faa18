tv_test_area(dialogs SOURCES ${TV_RESOURCES})
# The held-file fault comes from another process, the build's tvhold.exe.
add_dependencies(dialogs_tests tvhold)
