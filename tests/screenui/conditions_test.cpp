#include "screenui/conditions.h"

#include <gtest/gtest.h>

#include <string>

#include "core/numbers.h"
#include "screen/terminal.h"
#include "tests/support/testenv.h"

namespace {

using core::Real;

class ConditionsTest : public testsupport::TempDirTest {
  protected:
    // Runs the dialog on `keys`; false when the keys ran out first (the dialog still waiting).
    bool Run(const std::string& keys, int variableCount) {
        testsupport::UseKeys(keys);
        const int error = testsupport::FatalErrorNumber([&] {
            const stageui::FactorConditions answer = screenui::SetFactorConditions(variableCount);
            factorCount = answer.factorCount;
            minEigenvalue = answer.minEigenvalue;
        });
        if (error == 0) return true;
        EXPECT_EQ(error, core::kUserBreak);
        return false;
    }
    int factorCount = 7;
    Real minEigenvalue = 0.3;
};

// The text at (column, row) of the work window's inside, to the end of the window.
std::string WindowText(int column, int row) {
    const int left = screen::WorkRect.x1 - 1 + column;
    std::string text = testsupport::RowText(screen::WorkRect.y1 - 1 + row)
                           .substr(left - 1, screen::WorkRect.x2 - left + 1);
    return text.erase(text.find_last_not_of(' ') + 1);
}

std::uint8_t WindowAttribute(int column, int row) {
    return testsupport::AttributeAt(screen::WorkRect.x1 - 1 + column,
                                    screen::WorkRect.y1 - 1 + row);
}

TEST_F(ConditionsTest, OpensWithTheDefaultsEveryTime) {
    ASSERT_TRUE(Run("1\r2\r2\r.5\r3\r", 5));
    EXPECT_EQ(factorCount, 2);
    EXPECT_EQ(minEigenvalue, 0.5);
    ASSERT_TRUE(Run("3\r", 5));
    EXPECT_EQ(factorCount, 5);
    EXPECT_EQ(minEigenvalue, 1.0);
    EXPECT_EQ(WindowText(8, 2), "Number of Factors : 5");
    EXPECT_EQ(WindowText(8, 3), "Minimum Eigenvalue: 1.000");
}

TEST_F(ConditionsTest, DialogWithTheFirstLineHighlighted) {
    EXPECT_FALSE(Run("1", 12));
    testsupport::ExpectGolden("extraction/conditions_dialog", testsupport::DumpScreen());
}

TEST_F(ConditionsTest, EnterWithNothingHighlightedIsIgnored) {
    EXPECT_FALSE(Run("\r\r", 4));
    for (int row = 6; row <= 8; ++row) EXPECT_EQ(WindowAttribute(8, row), 0x07) << row;
    ASSERT_TRUE(Run("\r3\r", 4));
    EXPECT_EQ(factorCount, 4);
}

TEST_F(ConditionsTest, ADifferentDigitMovesTheHighlight) {
    EXPECT_FALSE(Run("12\r", 4));
    EXPECT_EQ(WindowAttribute(8, 6), 0x07);
    EXPECT_EQ(WindowAttribute(8, 7), 0x70);
    EXPECT_EQ(WindowText(8, 3), "Minimum eigenvalue? 1.000");
    EXPECT_TRUE(screen::CursorVisible());
}

// Each rejected text stays in the prompt for editing; the dialog goes on once a valid one comes.
TEST_F(ConditionsTest, InvalidCountsKeepThePrompt) {
    struct Case {
        int variableCount;
        std::string text;
    };
    for (const Case& c : {Case{5, "0"}, Case{5, "-2"}, Case{5, "6"}, Case{5, "ab"}, Case{5, "2.0"},
                          Case{5, "+-2"}, Case{1, "2"}}) {
        EXPECT_FALSE(Run("1\r" + c.text + "\r", c.variableCount)) << c.text;
        EXPECT_EQ(WindowText(8, 2), "No. of factors to extract? " + c.text);
        EXPECT_TRUE(Run("1\r" + c.text + "\r1\r3\r", c.variableCount)) << c.text;
        EXPECT_EQ(factorCount, 1);
        EXPECT_EQ(WindowText(8, 2), "Number of Factors : 1");
        EXPECT_FALSE(screen::CursorVisible());
    }
}

TEST_F(ConditionsTest, InvalidEigenvaluesKeepThePrompt) {
    struct Case {
        std::string typed;
        std::string shown;  // after the leading-point rule
    };
    for (const Case& c :
         {Case{"0", "0"}, Case{"-1", "-1"}, Case{"-.5", "-.5"}, Case{".", "0."}, Case{".0", "0.0"},
          Case{"1e999", "1e999"}, Case{"inf", "inf"}, Case{"abc", "abc"}}) {
        EXPECT_FALSE(Run("2\r" + c.typed + "\r", 5)) << c.typed;
        EXPECT_EQ(WindowText(8, 3), "Minimum eigenvalue? " + c.shown);
    }
}

TEST_F(ConditionsTest, LeadingPointReadsAsZeroPoint) {
    ASSERT_TRUE(Run("2\r.25\r3\r", 5));
    EXPECT_EQ(minEigenvalue, 0.25);
    EXPECT_EQ(WindowText(8, 3), "Minimum Eigenvalue: 0.250");
    ASSERT_TRUE(Run("2\r1e-9\r3\r", 5));  // any positive value, however small
    EXPECT_EQ(minEigenvalue, 1e-9);
    EXPECT_EQ(WindowText(8, 3), "Minimum Eigenvalue: 0.000");
}

// 1e45 shows as 45 digits and three decimals; the prompt's text keeps only its first 40
// characters, so Enter on the offered text accepts the value of those.
TEST_F(ConditionsTest, EigenvalueTextIsCutToFortyCharacters) {
    const std::string offered = core::FormatFixed(1e45, 3).substr(0, 40);
    ASSERT_TRUE(Run("2\r1e45\r2\r\r3\r", 5));
    EXPECT_EQ(minEigenvalue, stageui::EigenvalueFromText(offered).value());
}

}  // namespace
