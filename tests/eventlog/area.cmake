# Shares the backup area's main: the executable is also the process that
# holds the log open in the dropped-entry test.
add_executable(eventlog_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/eventlog/event_log_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/backup/holder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/backup/main.cpp)
target_link_libraries(eventlog_tests PRIVATE tvtestsupport gtest)
gtest_discover_tests(eventlog_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT 600)
