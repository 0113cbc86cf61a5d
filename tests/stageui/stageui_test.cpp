// The rules of the stages' seam that every face shares: the texts of the factor conditions.
#include "stageui/stageui.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ConditionTextTest, FactorCountConvertsTheWholeText) {
    for (auto [text, value] : {std::pair{"3", 3},
                               {"+3", 3},
                               {"03", 3},
                               {"-2", -2},
                               {"3.0", -1},
                               {"3a", -1},
                               {"", -1},
                               {"+", -1},
                               {"+-3", -1},
                               {"99999999999", -1}})
        EXPECT_EQ(stageui::FactorCountFromText(text), value) << text;
}

TEST(ConditionTextTest, EigenvalueConvertsTheWholeText) {
    for (auto [text, value] : {std::pair{"0.5", 0.5},
                               {"1E2", 100.0},
                               {"2.5e-1", 0.25},
                               {"+2", 2.0},
                               {"-1.5", -1.5},
                               {"1,5", -1.0},
                               {"1.5.", -1.0},
                               {"", -1.0},
                               {"nan", -1.0},
                               {"inf", -1.0},
                               {"1e400", -1.0},
                               {"0x10", -1.0},
                               {"++1", -1.0}})
        EXPECT_EQ(stageui::EigenvalueFromText(text), value) << text;
}

}  // namespace
