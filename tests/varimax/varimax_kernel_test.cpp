// Varimax with nothing but the kernel linked: the steps its watcher hears, in order.
#include "varimax/varimax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

struct StepRecorder : core::Progress {
    void Poll() override { ++polls; }
    void RotationStarted() override { steps.push_back("start"); }
    void RowsNormalised() override { steps.push_back("normalised"); }
    void PairRotated(Real) override { steps.push_back("angle"); }
    void RotationComplete() override { steps.push_back("complete"); }
    int polls = 0;
    std::vector<std::string> steps;
};

// Two factors: one pair a cycle, polled after each; the last cycle rotates nothing.
TEST(VarimaxKernelTest, StepsInOrderAndOnePollAPair) {
    Matrix pattern;
    const Real rows[3][2] = {{0.8720, -0.1806}, {0.8310, -0.3656}, {0.5597, 0.8242}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) pattern(i, j) = rows[i - 1][j - 1];
    Vector percentages, communalities;
    StepRecorder recorder;
    const int cycles = varimax::VarimaxRotate(3, 2, pattern, percentages, communalities, recorder);
    ASSERT_GE(cycles, 2);
    EXPECT_EQ(recorder.polls, cycles);
    EXPECT_EQ(recorder.steps.front(), "start");
    EXPECT_EQ(recorder.steps[1], "normalised");
    EXPECT_EQ(recorder.steps.back(), "complete");
    EXPECT_EQ(recorder.steps.size(), static_cast<std::size_t>(cycles - 1 + 3));
    // The communalities are those of the unrotated rows: a rotation keeps them.
    EXPECT_NEAR(communalities(3), (0.5597 * 0.5597 + 0.8242 * 0.8242) * 100, 1e-9);
}

}  // namespace
