// The number syntax with its options, the nearest double of a number's text and ParseReal,
// which reads every value of the raw data and the result files by them.
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "tests/support/testenv.h"

namespace {

using core::IsNumber;
using core::kRealSyntax;
using core::kTableCellSyntax;
using core::kWholeNumberSyntax;
using core::NumberRange;

// One text and whether each syntax accepts it. The syntaxes widen from whole to real to cell: in
// the table, a text taken by one is taken by the wider ones too. The real syntax wants digits on
// both sides of a decimal point, while the cell syntax lets one side be empty, as in ".5" and
// "5.", but not both.
struct SyntaxCase {
    const char* text;
    bool real;   // kRealSyntax
    bool whole;  // kWholeNumberSyntax
    bool cell;   // kTableCellSyntax
};

// Every shape at the edge of the grammar, and where its three forms part.
const SyntaxCase kSyntaxCases[] = {
    {"7", true, true, true},         {"-0", true, true, true},
    {"+12", true, true, true},       {"007", true, true, true},
    {"12.5", true, false, true},     {"-3.25", true, false, true},
    {"1e5", true, false, true},      {"1E-3", true, false, true},
    {"-2.5e+07", true, false, true}, {"5E0000", true, false, true},
    {"5E00001", true, false, true},   // any number of exponent digits
    {"2.5E+400", true, false, true},  // out of range, but a number's text
    {".5", false, false, true},      {"5.", false, false, true},
    {"-.5", false, false, true},     {"+5.", false, false, true},
    {".5e3", false, false, true},    {"5.e3", false, false, true},
    {"", false, false, false},       {".", false, false, false},
    {"-.", false, false, false},     {".e3", false, false, false},
    {"+", false, false, false},      {"-", false, false, false},
    {"--1", false, false, false},    {"+-1", false, false, false},
    {"1-2", false, false, false},    {"1..2", false, false, false},
    {"1.2.3", false, false, false},  {"1e", false, false, false},
    {"1E+", false, false, false},    {"1e-", false, false, false},
    {"e5", false, false, false},     {"1ee5", false, false, false},
    {"1e5.5", false, false, false},  {"1e5e5", false, false, false},
    {"1e+-2", false, false, false},  {"1,5", false, false, false},
    {"1_000", false, false, false},  {"0x1F", false, false, false},
    {"inf", false, false, false},    {"nan", false, false, false},
    {"1d5", false, false, false},    {" 1", false, false, false},
    {"1 ", false, false, false},     {"1\t", false, false, false},
    {"12a", false, false, false},    {"\xc3\xa9", false, false, false},
};

TEST(NumberSyntax, EachFormTakesItsTexts) {
    // The whole text has to be a number: a leading or trailing blank or a letter after the digits
    // makes all three syntaxes refuse it.
    for (const SyntaxCase& c : kSyntaxCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumber(c.text, kRealSyntax), c.real);
        EXPECT_EQ(IsNumber(c.text, kWholeNumberSyntax), c.whole);
        EXPECT_EQ(IsNumber(c.text, kTableCellSyntax), c.cell);
    }
}

TEST(NumberSyntax, SplitsANumberIntoItsParts) {
    // The same parts object serves all three splits, so each split must overwrite what the one
    // before left, such as the sign, the exponent sign and the exponent digits "07".
    core::NumberParts parts;
    // The digits are kept as written, with the leading zeros of "012" and "07" and the trailing
    // zero of "50".
    ASSERT_TRUE(core::SplitNumber("-012.50e-07", kRealSyntax, parts));
    EXPECT_TRUE(parts.negative);
    EXPECT_EQ(parts.integerDigits, "012");
    EXPECT_EQ(parts.fractionDigits, "50");
    EXPECT_TRUE(parts.negativeExponent);
    EXPECT_EQ(parts.exponentDigits, "07");

    // Only the cell syntax takes a number without integer digits; the missing digits and the
    // missing exponent come back as empty text.
    ASSERT_TRUE(core::SplitNumber("+.5", kTableCellSyntax, parts));
    EXPECT_FALSE(parts.negative);
    EXPECT_EQ(parts.integerDigits, "");
    EXPECT_EQ(parts.fractionDigits, "5");
    EXPECT_EQ(parts.exponentDigits, "");

    // The exponent sign was negative in the first split, so a plus has to clear it.
    ASSERT_TRUE(core::SplitNumber("5.E+3", kTableCellSyntax, parts));
    EXPECT_EQ(parts.integerDigits, "5");
    EXPECT_EQ(parts.fractionDigits, "");
    EXPECT_FALSE(parts.negativeExponent);
    EXPECT_EQ(parts.exponentDigits, "3");
}

// A text, where it falls against the range of a double, and the value that must be stored even
// when it falls outside.
struct RangeCase {
    const char* text;
    NumberRange range;
    double value;
};

TEST(NearestDouble, TellsTheEndsOfTheRangeApart) {
    // The smallest positive double is about 4.94e-324. The text 4.9e-324 rounds to it and is
    // within range, but 2e-324 is less than half of it and rounds to 0, so it is TooSmall.
    // Subnormal values such as 1e-320 still count as within range.
    const double smallest = std::numeric_limits<double>::denorm_min();
    const double largest = std::numeric_limits<double>::max();
    const double infinity = std::numeric_limits<double>::infinity();
    const RangeCase cases[] = {
        {"+1.5", NumberRange::Within, 1.5},
        {".5", NumberRange::Within, 0.5},
        {"5.", NumberRange::Within, 5.0},
        {"0", NumberRange::Within, 0.0},
        {"-0.0e-999", NumberRange::Within, -0.0},  // 0 itself is no underflow
        {"1.7976931348623157e308", NumberRange::Within, largest},
        {"1.8e308", NumberRange::TooLarge, infinity},
        {"-1e400", NumberRange::TooLarge, -infinity},
        {"4.9e-324", NumberRange::Within, smallest},
        {"1e-320", NumberRange::Within, 9.9998886718268301e-321},
        {"2e-324", NumberRange::TooSmall, 0.0},
        {"-1e-400", NumberRange::TooSmall, -0.0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 12345, so a reader that left the value untouched on overflow or
        // underflow would be caught.
        double value = 12345.0;
        EXPECT_EQ(core::ReadNearestDouble(c.text, value), c.range);
        // The bits are compared because -0.0 == 0.0 holds, and a lost sign on zero would otherwise
        // go unseen.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.value));
    }
}

// ParseReal takes exactly the texts of kRealSyntax (but those beyond the largest double) and
// gives strtod's correctly rounded double, on its short path and its full one alike.
TEST(ParseReal, ReadsTheRealSyntaxAsStrtodDoes) {
    for (const SyntaxCase& c : kSyntaxCases) {
        SCOPED_TRACE(c.text);
        // strtod converts the longest valid beginning and also knows "inf" and hexadecimal, so it
        // supplies only the value; whether the text is acceptable comes from the table. For
        // "2.5E+400" it gives infinity, so that text is expected to fail although its syntax is
        // real.
        const double expected = std::strtod(c.text, nullptr);
        const bool taken = c.real && std::isfinite(expected);
        double value = 0.0;
        // A refused text raises 106, the invalid numeric format error. The lambda stores through a
        // reference, so the parsed value can be compared afterwards.
        EXPECT_EQ(testsupport::FatalErrorNumber([&] { value = core::ParseReal(c.text); }),
                  taken ? 0 : 106);
        if (taken) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected));
        }
    }
    // Texts that are hard to round: 30 digits with an exponent, and 9007199254740993, which is
    // 2^53 + 1 and lies midway between two doubles, so it goes to the even one, 9007199254740992.
    // The texts below the smallest double must give a zero with their sign instead of an error,
    // unlike those beyond the largest.
    for (const char* text : {"123456789012345678901234567890e-30", "0.1e-330", "-1e-400",
                             "9007199254740993", "1.5e-7", "4.9e-324"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(core::ParseReal(text)),
                  std::bit_cast<std::uint64_t>(std::strtod(text, nullptr)));
    }
}

}  // namespace
