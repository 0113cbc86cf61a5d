// Root extraction with nothing but the kernel linked: its watcher hears every root and can end
// the run from any poll, as a user break does.
#include "extraction/roots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "tests/extraction/threevariables.h"

namespace {

using core::Matrix;
using core::Vector;
using extractiontest::ThreeVariables;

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
    BreakingWatcher watcher(0);
    const extraction::ExtractedRoots summary =
        extraction::ExtractRoots({3, 3, 0.5}, residual, watcher);
    EXPECT_EQ(summary.factorCount, 2);
    EXPECT_EQ(watcher.roots, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(watcher.polls, 3 * 25);
    EXPECT_NEAR(summary.trace, 3.0, 1e-15);
}

TEST(RootsKernelTest, AUserBreakFromThePollEndsTheExtraction) {
    Matrix residual = ThreeVariables();
    BreakingWatcher watcher(30);  // in the second root
    try {
        extraction::ExtractRoots({3, 3, 0.5}, residual, watcher);
        FAIL();
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, core::kUserBreak);
    }
    EXPECT_EQ(watcher.roots, (std::vector<int>{1, 2}));
}

}  // namespace
