#include "resultfiles/resultfile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "tests/support/testenv.h"

namespace {

using resultfiles::FormatFixed;
using resultfiles::FormatValueField;
using testsupport::FatalErrorNumber;

struct FieldCase {
    double value;
    const char* field;
};

TEST(ValueField, WritesTheTableOfCases) {
    const FieldCase cases[] = {
        {1.0, " 1.0000000000E+00"},
        {-0.25, "-2.5000000000E-01"},
        {1234.56789012, " 1.2345678901E+03"},
        {0.3, " 3.0000000000E-01"},
        {41.5, " 4.1500000000E+01"},
        {23000.0, " 2.3000000000E+04"},
        {0.0, " 0.0000000000E+00"},
        {-0.0, " 0.0000000000E+00"},
        // Carry out of the first digit raises the exponent.
        {9.999999999951, " 1.0000000000E+01"},
        {-9.99999999996e-5, "-1.0000000000E-04"},
        // Exact ties at the twelfth digit go up whatever the eleventh digit (printf would
        // round the first one down to even).
        {100000000005.0, " 1.0000000001E+11"},
        {100000000015.0, " 1.0000000002E+11"},
        {-100000000005.0, "-1.0000000001E+11"},
        // Just beside a tie the exact binary value decides.
        {std::nextafter(100000000005.0, 0.0), " 1.0000000000E+11"},
        {std::nextafter(100000000005.0, 1e12), " 1.0000000001E+11"},
        {2.5e-7, " 2.5000000000E-07"},
        {0.1 + 0.2, " 3.0000000000E-01"},
        // The edge of the two-digit exponent.
        {1e-99, " 1.0000000000E-99"},
        {9.99999999999e-100, " 1.0000000000E-99"},
        {9.9999999999e-100, " 0.0000000000E+00"},
        {-1e-200, " 0.0000000000E+00"},
        {DBL_MIN, " 0.0000000000E+00"},
        {std::numeric_limits<double>::denorm_min(), " 0.0000000000E+00"},
        {9.99999999994e99, " 9.9999999999E+99"},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(FormatValueField(c.value), c.field) << "value " << c.value;
        EXPECT_EQ(FormatValueField(c.value).size(), 17u);
    }
}

TEST(ValueField, RefusesWhatTheFieldCannotHold) {
    EXPECT_EQ(FatalErrorNumber([] { FormatValueField(9.999999999951e99); }), 205);
    EXPECT_EQ(FatalErrorNumber([] { FormatValueField(-DBL_MAX); }), 205);
    EXPECT_EQ(FatalErrorNumber([] { FormatValueField(HUGE_VAL); }), 205);
    EXPECT_EQ(FatalErrorNumber([] { FormatValueField(std::nan("")); }), 207);
}

// The field keeps 11 significant digits: formatting is idempotent on the printed value and
// within half a unit of the eleventh digit of the original.
TEST(ValueField, KeepsElevenSignificantDigits) {
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-95, 95);
    for (int i = 0; i < 20000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        const std::string field = FormatValueField(value);
        const double printed = std::strtod(field.c_str(), nullptr);
        EXPECT_EQ(FormatValueField(printed), field);
        EXPECT_LE(std::fabs(printed - value), 5.0000001e-11 * std::fabs(value)) << field;
    }
}

// The exact decimal expansion rounded half up by hand: the field must agree with it on random
// values of every magnitude and on values one unit in the last place beside a tie.
std::string ExactlyRoundedField(double value) {
    char text[1200];
    std::snprintf(text, sizeof text, "%.1100e", std::fabs(value));
    std::string digits(1, text[0]);
    digits.append(text + 2, 10);
    int exponent = std::atoi(std::strchr(text, 'e') + 1);
    if (text[12] >= '5') {
        int d = 10;
        while (d >= 0 && digits[d] == '9') digits[d--] = '0';
        if (d < 0) {
            digits[0] = '1';
            ++exponent;
        } else {
            ++digits[d];
        }
    }
    char field[32];
    std::snprintf(field, sizeof field, "%c%c.%sE%c%02d", value < 0 ? '-' : ' ', digits[0],
                  digits.substr(1).c_str(), exponent < 0 ? '-' : '+', std::abs(exponent));
    return field;
}

TEST(ValueField, AgreesWithTheExactExpansion) {
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-98, 98);
    for (int i = 0; i < 20000; ++i) {
        double value = mantissa(random) * std::pow(10.0, exponent(random));
        if (i % 4 == 1) {
            // A twelve-digit value ending in 5, and its neighbours: ties and near ties.
            const double scale = std::pow(10.0, std::floor(std::log10(value)) - 11);
            value = (std::floor(value / scale / 10) * 10 + 5) * scale;
            if (i % 8 == 1) value = std::nextafter(value, i % 16 == 1 ? 0.0 : 1e300);
        }
        if (i % 3 == 0) value = -value;
        EXPECT_EQ(FormatValueField(value), ExactlyRoundedField(value)) << value;
    }
}

struct FixedCase {
    double value;
    int decimals;
    int minWidth;
    const char* text;
};

TEST(FixedPoint, RoundsHalfUpLikeTheValueField) {
    const FixedCase cases[] = {
        {1.0, 3, 0, "1.000"},
        {0.125, 2, 0, "0.13"},
        {0.375, 2, 0, "0.38"},
        {2.5, 0, 0, "3"},
        {0.5, 0, 0, "1"},
        {-1.23456, 4, 0, "-1.2346"},
        {9.9996, 3, 0, "10.000"},
        {-9.9996, 3, 0, "-10.000"},
        {12.3456, 3, 10, "    12.346"},
        {-12.3456, 3, 2, "-12.346"},
        {-0.00004, 4, 0, "0.0000"},
        {-0.0, 4, 6, "0.0000"},
        {std::nextafter(0.125, 0.0), 2, 0, "0.12"},
        {1e20, 2, 0, "100000000000000000000.00"},
        {52.7384615, 2, 0, "52.74"},
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.minWidth), c.text) << c.value;
    }
    EXPECT_EQ(FatalErrorNumber([] { FormatFixed(std::nan(""), 4); }), 207);
}

}  // namespace
