# The real dialog template and pictures are linked in, and the panel's
# windows live on the shared desktop.
tv_test_area(panel DESKTOP SOURCES ${TV_RESOURCES})
