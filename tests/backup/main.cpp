// The test executable doubles as the process that holds a file open.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/backup/holder.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--hold-file") == 0) return RunFileHolder(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
