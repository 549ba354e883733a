#include <gtest/gtest.h>

#include "e2e/RunHarness.h"

TEST(RunFrame, MissingRunParamsFailsWithMessage) {
    RunDir dir;
    RunResult r = dir.run();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("run_params"), std::string::npos) << r.err;
}
