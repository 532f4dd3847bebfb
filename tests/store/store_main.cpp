// The store tests' main: their PostgreSQL server starts before the first
// case and is stopped and removed after the last.
#include <gtest/gtest.h>

#include "support/pg_server.h"

namespace {

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(orlo::test::Server().Start(), "") << "the test's PostgreSQL server did not start"; }
  void TearDown() override { orlo::test::Server().Remove(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
  return RUN_ALL_TESTS();
}
