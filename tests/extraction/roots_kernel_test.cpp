// Root extraction with nothing but the kernel linked: its watcher hears every root and can end
// the run from any poll, as a user break does.
#include "extraction/roots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatalerror.h"

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

Matrix ThreeVariables() {
    Matrix r;
    const Real values[3][3] = {{1.0, 0.6, 0.3}, {0.6, 1.0, 0.2}, {0.3, 0.2, 1.0}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) r(i, j) = values[i - 1][j - 1];
    return r;
}

// Counts the polls and breaks at poll number breakAt (never when it is 0).
struct BreakingWatcher : core::Progress {
    explicit BreakingWatcher(int pollToBreakAt) : breakAt(pollToBreakAt) {}
    void Poll() override {
        if (++polls == breakAt) core::RaiseFatal(core::kUserBreak);
    }
    void RootStarted(int root) override { roots.push_back(root); }
    int breakAt;
    int polls = 0;
    std::vector<int> roots;
};

TEST(RootsKernelTest, PolledOnceAnIterationAndEveryRootStarted) {
    Matrix residual = ThreeVariables();
    Matrix loadings;
    Vector eigenvalues, percentages;
    BreakingWatcher watcher(0);
    const extraction::RootSummary summary =
        extraction::ExtractRoots(3, 3, 0.5, residual, loadings, eigenvalues, percentages, watcher);
    EXPECT_EQ(summary.factorCount, 2);
    EXPECT_EQ(watcher.roots, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(watcher.polls, 3 * 25);
    EXPECT_NEAR(summary.trace, 3.0, 1e-15);
}

TEST(RootsKernelTest, AUserBreakFromThePollEndsTheExtraction) {
    Matrix residual = ThreeVariables();
    Matrix loadings;
    Vector eigenvalues, percentages;
    BreakingWatcher watcher(30);  // in the second root
    try {
        extraction::ExtractRoots(3, 3, 0.5, residual, loadings, eigenvalues, percentages, watcher);
        FAIL();
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, core::kUserBreak);
    }
    EXPECT_EQ(watcher.roots, (std::vector<int>{1, 2}));
}

}  // namespace
