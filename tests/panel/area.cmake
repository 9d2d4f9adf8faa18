# The real dialog template and pictures are linked in.
tv_test_area(panel SOURCES ${TV_RESOURCES})
