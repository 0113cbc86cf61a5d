#include "resultfiles/plainvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/plainreads.h"

namespace {

using namespace resultfiles;
using namespace core;

using testsupport::ReadPlainValues;

// Tokens the two forms must agree on: every shape of plain decimal, the limits of the exact
// mantissa and of the 16-byte form, and everything the fast forms must leave to the slow path.
const char* const kTokens[] = {
    "0",
    "7",
    "-0",
    "+0",
    "-0.0",
    "0.000",
    "12.5",
    "-3.25",
    "+4.125",
    "1234.567",
    "-9999.999",
    "000123.400",
    "1.0000000000001",
    "123456789012345",
    "1234567890123456",
    "-123456789.123456",
    "9007199254740992",
    "9007199254740993",
    "900719925474099.2",
    "900719925474099.3",
    "-90071992547409.93",
    "12345678901234567",
    "0.00000000000000000001",
    "123456789.0123456789",
    "1e5",
    "1E-3",
    "-2.5e+07",
    "6.512345E+02",
    "-1.234567890123456789E-05",
    "9007199254740992e22",
    "9007199254740993E0",
    "1.5e-21",
    "1.5E-22",
    "1e22",
    "1e23",
    "1e-22",
    "1e-23",
    "5E0000",
    "5E00001",
    "2.5E-400",
    "2.5E+400",
    "1e",
    "1E+",
    "1e-",
    "1ee5",
    "1e5.5",
    "1e5e5",
    "1e-5-",
    "e5",
    "1E\x1a",
    ".5",
    "5.",
    "-.5",
    "1..2",
    "1.2.3",
    "--1",
    "+-1",
    "1-2",
    "-",
    "+",
    ".",
    "1,5",
    "0x1F",
    "inf",
    "nan",
    "12a",
    "\xc3\xa9",
    "1\xff",
    "77777777777777777777777777777777777777777777777777777777777777777777777.5",
    "-.5e3",
    "5.e3",
    "+.",
    "-e5",
    "1.5E",
    "1.5e+",
    "1.5.",
    "1E-0005",
    "-0e0",
    "00.00",
    "1e+-2",
    "1d5",
    "1_0",
};

// The byte loop gives the very double of the number reader for every token it takes, exponent
// notation included: the tokens above and random ones of every mantissa, fraction and exponent
// near the limits of the exact form.
TEST(PlainDecimal, EveryTokenTakenIsTheNumberReadersValue) {
    std::vector<std::string> tokens(std::begin(kTokens), std::end(kTokens));
    std::mt19937_64 random(20261225);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> integerDigits(1, 12);
    std::uniform_int_distribution<int> fractionDigits(0, 10);
    std::uniform_int_distribution<int> exponent(-40, 40);
    const auto digits = [&](int count) {
        std::string text;
        for (; count > 0; --count) text += static_cast<char>('0' + digit(random));
        return text;
    };
    for (int t = 0; t < 20000; ++t) {
        std::string token = (t % 3 == 0 ? "-" : "") + digits(integerDigits(random));
        const int fraction = fractionDigits(random);
        if (fraction > 0) token += "." + digits(fraction);
        token += (t % 2 == 0 ? "E" : "e") + std::to_string(exponent(random));
        tokens.push_back(token);
    }
    int taken = 0;
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        const std::string text = token + " " + static_cast<char>(kBufferSentinel);
        core::Real value = 0;
        const char* const next = ParsePlainDecimal(text.data(), value);
        if (next == nullptr) continue;
        ++taken;
        ASSERT_EQ(next, text.data() + token.size());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
                  std::bit_cast<std::uint64_t>(core::ParseReal(token)));
    }
    EXPECT_GT(taken, 5000);  // most of them: the exponents reach twice the limit of the powers
}

// Each token of the table after a run of `offset` bytes of plain values and before more,
// read by `reader`: a token outside the number syntax must be passed over for the slow path
// (whose error it then raises), and one taken must have the number reader's value. The fast
// forms may pass over a number too (an exponent, a long mantissa): the slow path reads it.
void ExpectOnlyTheNumberSyntaxTaken(PlainValuesReader reader, int offset) {
    for (const std::string token : kTokens) {
        if (token.find(static_cast<char>(kCtrlZ)) != std::string::npos) continue;
        SCOPED_TRACE(token + " at " + std::to_string(offset));
        std::string text;
        int before = 0;
        for (; static_cast<int>(text.size()) < offset; ++before) {
            text += std::to_string(before % 10) + " ";
        }
        text += token + " 1.5 -2.25 3 " + std::string(70, ' ') + "8.5";
        const testsupport::PlainReading reading = ReadPlainValues(reader, text, before + 5);
        ASSERT_GT(reading.valueBits.size(), static_cast<std::size_t>(before));
        const std::uint64_t bits = reading.valueBits[static_cast<std::size_t>(before)];
        if (bits == std::bit_cast<std::uint64_t>(testsupport::kPassedOver)) continue;
        ASSERT_TRUE(core::IsNumber(token, core::kRealSyntax));
        EXPECT_EQ(bits, std::bit_cast<std::uint64_t>(core::ParseReal(token)));
    }
}

TEST(PlainDecimal, TheByteLoopTakesOnlyTheNumberSyntax) {
    ExpectOnlyTheNumberSyntaxTaken(TakePlainValuesByBytes, 0);
}

// The wide reads, held against the byte loop, are built for x86-64 and arm64.
#if defined(__x86_64__) || defined(__aarch64__)

// Delimiters between the tokens: every code of 32 or less but the Ctrl-Z, and runs of them.
const char* const kDelimiters[] = {
    " ",    "\t",       "\r\n",
    "  ",   "\n",       "\x01",
    "\x1f", " \r\n\t ", "                                                                      "};

std::string RandomText(std::mt19937_64& random, int tokens, bool plainOnly) {
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> anyToken(0, std::size(kTokens) - 1);
    std::uniform_int_distribution<std::size_t> anyDelimiter(0, std::size(kDelimiters) - 1);
    std::uniform_int_distribution<int> digit(0, 9);
    std::string text;
    for (int t = 0; t < tokens; ++t) {
        if (plainOnly || percent(random) < 85) {
            if (percent(random) < 30) text += '-';
            const int integerDigits = 1 + percent(random) % (percent(random) < 90 ? 4 : 16);
            for (int d = 0; d < integerDigits; ++d) text += static_cast<char>('0' + digit(random));
            if (percent(random) < 80) {
                text += '.';
                const int fractionDigits = 1 + percent(random) % (percent(random) < 90 ? 3 : 15);
                for (int d = 0; d < fractionDigits; ++d) {
                    text += static_cast<char>('0' + digit(random));
                }
            }
        } else {
            text += kTokens[anyToken(random)];
        }
        text += percent(random) < 90 || plainOnly ? " " : kDelimiters[anyDelimiter(random)];
    }
    return text;
}

// Each wide form of the reads, for the tests that hold it against the byte loop on every
// machine that can run it, in the order of preference where a machine can run several.
struct WideForm {
    const char* name;
    PlainValuesReader read;
    bool (*supported)();
};

const WideForm kWideForms[] = {
#if defined(__x86_64__)
    {"Avx512", TakePlainValuesWide, WideReadsSupported},
    {"Avx2", TakePlainValuesNarrow, NarrowReadsSupported},
#else
    {"Neon", TakePlainValuesNeon, NeonReadsSupported},
#endif
};

class WideReads : public ::testing::TestWithParam<WideForm> {
  protected:
    void SetUp() override {
        if (!GetParam().supported()) {
            GTEST_SKIP() << "this machine cannot run the " << GetParam().name << " form";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, WideReads, ::testing::ValuesIn(kWideForms),
                         [](const ::testing::TestParamInfo<WideForm>& form) {
                             return std::string(form.param.name);
                         });

// Each token at every place in a window: alone after a run of plain values, at each offset
// from the window's start, and cut by the window's end.
TEST_P(WideReads, EveryTokenAtEveryOffsetReadsAsByTheBytes) {
    for (const char* token : kTokens) {
        for (int offset = 0; offset < 80; ++offset) {
            SCOPED_TRACE(std::string(token) + " at " + std::to_string(offset));
            std::string text;
            int n = 0;
            while (static_cast<int>(text.size()) < offset) {
                text += std::to_string(n % 10) + " ";
                ++n;
            }
            text += token;
            text += " 1.5 -2.25 3 ";
            n += 4;
            text += std::string(70, ' ') + "8.5";  // room for a whole window after the token
            ++n;
            EXPECT_EQ(ReadPlainValues(GetParam().read, text, n),
                      ReadPlainValues(TakePlainValuesByBytes, text, n));
        }
    }
}

// The wide forms held to the number syntax itself, with the token at every offset in a window.
TEST_P(WideReads, TakeOnlyTheNumberSyntax) {
    for (int offset = 0; offset < 80; ++offset)
        ExpectOnlyTheNumberSyntaxTaken(GetParam().read, offset);
}

// A Ctrl-Z ends a token as a delimiter would, but no value may start at one: the wide form
// must stop where the byte loop stops, whichever side of a window the Ctrl-Z falls.
TEST_P(WideReads, ACtrlZStopsBothFormsAtTheSamePlace) {
    for (int place = 0; place < 140; place += 3) {
        SCOPED_TRACE(place);
        std::string text;
        for (int v = 0; v < 40; ++v) text += std::to_string(v) + ".25 ";
        text.insert(static_cast<std::size_t>(place), 1, static_cast<char>(kCtrlZ));
        EXPECT_EQ(ReadPlainValues(GetParam().read, text, 40),
                  ReadPlainValues(TakePlainValuesByBytes, text, 40));
    }
}

// Records of every length, plain and mixed with the tokens above, read with n smaller than,
// equal to and larger than the number of tokens.
TEST_P(WideReads, RandomRecordsReadAsByTheBytes) {
    std::mt19937_64 random(20261225);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const int tokens = 1 + round % 150;
        const std::string text = RandomText(random, tokens, round % 4 == 0);
        for (const int n : {tokens / 2, tokens, tokens + 3}) {
            if (n == 0) continue;
            ASSERT_EQ(ReadPlainValues(GetParam().read, text, n),
                      ReadPlainValues(TakePlainValuesByBytes, text, n));
        }
    }
}

#endif

// The first wide form that this machine can run, or the byte loop.
PlainValuesReader BestFormOfThisMachine() {
#if defined(__x86_64__) || defined(__aarch64__)
    for (const WideForm& form : kWideForms) {
        if (form.supported()) return form.read;
    }
#endif
    return TakePlainValuesByBytes;
}

// KORVANT_READS=bytes gives the byte loop on any machine, so that a whole run can prove the
// fallback where the wide reads would run; without it the best form the machine can run is
// chosen (NEON on every arm64 machine).
TEST(PlainValuesChoice, TheEnvironmentForcesTheByteLoop) {
    const char* const setting = std::getenv("KORVANT_READS");
    const std::string saved = setting ? setting : "";
    ::setenv("KORVANT_READS", "bytes", 1);
    EXPECT_EQ(ChosenPlainValuesReader(), &TakePlainValuesByBytes);
    ::unsetenv("KORVANT_READS");
    EXPECT_EQ(ChosenPlainValuesReader(), BestFormOfThisMachine());
#if defined(__aarch64__)
    EXPECT_EQ(ChosenPlainValuesReader(), &TakePlainValuesNeon);
#endif
    if (setting) ::setenv("KORVANT_READS", saved.c_str(), 1);
}

}  // namespace
