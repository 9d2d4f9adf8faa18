// The power-cut scenarios. The closing table (scenario, cuts, runs, files
// checked, files lost) is printed when the executable ends.
#include <gtest/gtest.h>

#include "tests/powercut/powercut_fixture.h"

namespace {
struct TableAtEnd : ::testing::Environment {
  void TearDown() override { PrintPowerCutTally(); }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TableAtEnd);
  return RUN_ALL_TESTS();
}
