// The rules of the stages' seam that every face shares: the texts of the factor conditions.
#include "stageui/stageui.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

// One leading sign and leading zeros are accepted, but any character left over makes the whole
// text invalid. 99999999999 exceeds a 32-bit int and gives no value instead of a cut one. A
// negative count still converts, so the range has to be checked elsewhere.
TEST(ConditionTextTest, FactorCountConvertsTheWholeText) {
    for (auto [text, value] : {std::pair<const char*, std::optional<int>>{"3", 3},
                               {"+3", 3},
                               {"03", 3},
                               {"-2", -2},
                               {"3.0", std::nullopt},
                               {"3a", std::nullopt},
                               {"", std::nullopt},
                               {"+", std::nullopt},
                               {"+-3", std::nullopt},
                               {"99999999999", std::nullopt}})
        EXPECT_EQ(stageui::FactorCountFromText(text), value) << text;
}

// Exponents in either case are accepted; a decimal comma, hexadecimal, nan and inf are not. 1e400
// lies beyond the range of double and gives no value. The expected numbers, such as 0.25, are
// exact in binary, so comparing with == is sound.
TEST(ConditionTextTest, EigenvalueConvertsTheWholeText) {
    for (auto [text, value] : {std::pair<const char*, std::optional<double>>{"0.5", 0.5},
                               {"1E2", 100.0},
                               {"2.5e-1", 0.25},
                               {"+2", 2.0},
                               {"-1.5", -1.5},
                               {"1,5", std::nullopt},
                               {"1.5.", std::nullopt},
                               {"", std::nullopt},
                               {"nan", std::nullopt},
                               {"inf", std::nullopt},
                               {"1e400", std::nullopt},
                               {"0x10", std::nullopt},
                               {"++1", std::nullopt}})
        EXPECT_EQ(stageui::EigenvalueFromText(text), value) << text;
}

}  // namespace
