// A GoogleTest fixture for tests on the simulated platform: every test starts
// from the pristine state and must end with nothing leaked or misused.
// Objects that hold platform resources must be gone before TearDown: keep them
// local to the test body, or release them in an overriding TearDown before
// calling this one.
#pragma once

#include <gtest/gtest.h>

#include "simplatform/Simulation.h"

namespace sim {

class SimulationTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { EXPECT_EQ(accountingReport(), ""); }
};

}  // namespace sim
