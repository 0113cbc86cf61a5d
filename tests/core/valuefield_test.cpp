#include "resultfiles/resultfile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/testenv.h"

namespace {

using core::FormatFixed;
using core::FormatValueField;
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

// The formatter against the exact expansion it replaces: the same field, or the same error,
// for every value. Returns the number of disagreements and reports the first few.
int CountDisagreements(const std::vector<double>& values) {
    int disagreements = 0;
    std::string fast;
    std::string exact;
    for (const double value : values) {
        const int fastError = FatalErrorNumber([&] { fast = FormatValueField(value); });
        const int exactError = FatalErrorNumber([&] { exact = core::ExactValueField(value); });
        if (fastError != exactError || (fastError == 0 && fast != exact)) {
            if (++disagreements <= 10) {
                ADD_FAILURE() << std::hexfloat << value << ": " << fast << " (" << fastError
                              << ") against " << exact << " (" << exactError << ")";
            }
        }
    }
    return disagreements;
}

void AddWithNeighbours(std::vector<double>& values, double value, int ulps) {
    for (const double signed_ : {value, -value}) {
        double below = signed_;
        double above = signed_;
        values.push_back(signed_);
        for (int i = 0; i < ulps; ++i) {
            below = std::nextafter(below, -HUGE_VAL);
            above = std::nextafter(above, HUGE_VAL);
            values.push_back(below);
            values.push_back(above);
        }
    }
}

// A million doubles with random bits, of every magnitude from well below 1E-99 to well above
// 1E+99, and short decimals as raw data and means hold them.
TEST(ValueField, IntegerFormatterAgreesOnRandomValues) {
    std::mt19937_64 random(20261223);
    std::uniform_int_distribution<std::uint64_t> fraction(0, (std::uint64_t{1} << 52) - 1);
    std::uniform_int_distribution<std::uint64_t> biased(1023 - 360, 1023 + 360);
    std::uniform_int_distribution<int> thousandths(-99999999, 99999999);
    std::vector<double> values;
    for (int i = 0; i < 1'000'000; ++i) {
        const std::uint64_t bits =
            (random() & (std::uint64_t{1} << 63)) | (biased(random) << 52) | fraction(random);
        values.push_back(std::bit_cast<double>(bits));
    }
    for (int i = 0; i < 200'000; ++i) values.push_back(thousandths(random) / 1000.0);
    EXPECT_EQ(CountDisagreements(values), 0);
}

// Values whose twelfth digit is exactly 5 followed by zeros, which must round up, and the
// doubles beside them. An exact tie is c / 2^j with c odd and c * 5^j a twelve-digit number,
// or a twelve-digit number ending in 5 times 10^p while that stays exact.
TEST(ValueField, IntegerFormatterRoundsEveryKindOfTieUp) {
    std::mt19937_64 random(11);
    std::vector<double> values;
    std::uint64_t fivePower = 1;
    for (int j = 0; j <= 17; ++j, fivePower *= 5) {
        const std::uint64_t lowest = (100'000'000'000 + fivePower - 1) / fivePower;
        const std::uint64_t highest = 999'999'999'999 / fivePower;
        std::uniform_int_distribution<std::uint64_t> c(lowest, highest);
        for (int i = 0; i < 500; ++i) {
            const std::uint64_t odd = c(random) | 1;
            if (odd > highest) continue;
            AddWithNeighbours(values, std::ldexp(static_cast<double>(odd), -j), 2);
        }
    }
    std::uniform_int_distribution<std::uint64_t> twelveDigits(10'000'000'000, 99'999'999'999);
    for (int p = 0; p <= 5; ++p) {
        for (int i = 0; i < 500; ++i) {
            const double tie = static_cast<double>(twelveDigits(random) * 10 + 5);
            AddWithNeighbours(values, tie * std::pow(10.0, p), 2);
        }
    }
    // Nearest doubles to ties at every exponent: the exact value falls just above or below.
    for (int e = -101; e <= 100; ++e) {
        for (int i = 0; i < 200; ++i) {
            const std::string tie =
                std::to_string(twelveDigits(random)) + "5e" + std::to_string(e - 11);
            AddWithNeighbours(values, std::strtod(tie.c_str(), nullptr), 3);
        }
    }
    EXPECT_EQ(CountDisagreements(values), 0);
}

// Carries out of the first digit, the edges of the two-digit exponent, numbers the truncated
// powers of ten only bound (whole numbers of 1E+12 and more), and the values that are no
// number at all.
TEST(ValueField, IntegerFormatterAgreesAtCarriesAndLimits) {
    std::vector<double> values;
    for (int e = -102; e <= 101; ++e) {
        for (const char* digits : {"9.99999999995", "9.999999999949999999", "9.99999999999999", "1",
                                   "9.9999999999", "5.00000000005"}) {
            const std::string text = std::string(digits) + "e" + std::to_string(e);
            AddWithNeighbours(values, std::strtod(text.c_str(), nullptr), 4);
        }
    }
    for (int p = 0; p <= 22; ++p) {
        for (const double c : {1.0, 5.0, 9.0, 123.0, 99999999999.0, 999999999995.0}) {
            AddWithNeighbours(values, c * core::kExactPowersOfTen[p], 2);
        }
    }
    for (int n = -1074; n <= 1023; ++n) AddWithNeighbours(values, std::ldexp(1.0, n), 1);
    for (const double v : {0.0, DBL_MIN, DBL_MAX, DBL_TRUE_MIN, 3 * DBL_TRUE_MIN, DBL_MIN / 3,
                           HUGE_VAL, std::nan(""), 1e-99, 1e99, 1e100}) {
        AddWithNeighbours(values, v, 2);
    }
    EXPECT_EQ(CountDisagreements(values), 0);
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
