// The fault and soak scenarios. The closing table (scenario, faults injected,
// runs, files checked, files lost, torn copies, temporary files left) is
// printed when the executable ends.
#include <gtest/gtest.h>

#include "tests/reliability/reliability_fixture.h"

namespace {
struct TableAtEnd : ::testing::Environment {
  void TearDown() override { PrintTally(); }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TableAtEnd);
  return RUN_ALL_TESTS();
}
