# The tests on the small volume fill it for real: each slot has its own.
tv_test_area(backup TIMEOUT 600)
