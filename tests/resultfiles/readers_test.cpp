/*
 * Pins down how labels, integers and reals are cut from a text file, and how the record, matrix,
 * vector and header readers build on those token reads. Small tables fix the rules and error
 * numbers, while generated files of many tokens compare the fast paths with strtod and with plain
 * reference readers. Every read advances the position of its InputFile, so the order of calls is
 * part of each expectation. A fatal error ends the sequence, and what was collected before it is
 * still compared.
 */
#include "resultfiles/resultfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/referencereader.h"
#include "tests/support/testenv.h"

namespace {

using namespace resultfiles;
using namespace core;
using testsupport::FatalErrorNumber;
using testsupport::WriteFile;

// One token case: a file, the reads in order (L label, I integer, R real) and what each
// gives; a trailing error number means the last read ends the run with it.
struct TokenCase {
    const char* name;
    std::string content;
    // One letter for each read. A case that ends in an error has one letter more than it has
    // results, because the last read delivers nothing.
    std::string reads;
    std::vector<std::string> results;
    // Zero means that no fatal error came, so cases that succeed leave it out.
    int error = 0;
};

// Seventeen significant digits tell any two different doubles apart, so comparing texts is as
// strict as comparing values. Exact values stay short: -0.25 prints as "-0.25".
std::string RealText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

using TokenReads = testsupport::TempDirTest;

TEST_F(TokenReads, FollowTheTokenRules) {
    // Labels and numbers end differently. A label keeps a tab and stops at a blank or line end, so
    // "S1\t3.5" is one label; a number stops at the tab and leaves it unread, so the next label is
    // "\tX". Ctrl-Z is passed over before a label but counts as the end of the file for a number.
    // Labels are cut to ten characters, yet the whole token is consumed: after INCOME_1990 the
    // next read gives 7.
    const TokenCase cases[] = {
        {"case", "age Age AGE\r\n", "LLL", {"AGE", "AGE", "AGE"}},
        {"only a to z change", "\xe4x_1 ", "L", {"\xe4X_1"}},
        {"eleven characters", "INCOME_1990 7\r\n", "LI", {"INCOME_199", "7"}},
        {"one separator consumed", "ABCDEFGHIJKL  5", "LI", {"ABCDEFGHIJ", "5"}},
        {"tab inside a label", "S1\t3.5 2\r\n", "LI", {"S1\t3.5", "2"}},
        {"tab after a number", "3.5\tX ", "RL", {"3.5", "\tX"}},
        {"CR LF between", "A\r\nB\r\n5\r\n", "LLR", {"A", "B", "5"}},
        {"token on its own lines", "2\r\n\r\n3\n\nX\r\r-1.5\n", "IILR", {"2", "3", "X", "-1.5"}},
        {"Ctrl-Z before a label", "\x1a\x1aX", "L", {"X"}},
        {"label ends at end of file", "LAST", "L", {"LAST"}},
        {"label read at end of file", "A \r\n", "LL", {"A"}, 100},
        {"empty file, label", "", "L", {}, 100},
        {"number at end of file", " 5 \r\n", "RR", {"5"}, 100},
        {"number after Ctrl-Z", "5\x1a 6", "RR", {"5"}, 100},
        {"Ctrl-Z before a number",
         "\x1a"
         "5",
         "R",
         {},
         100},
        {"control codes delimit numbers",
         "\x01"
         "12\x02"
         "3\x1f",
         "II",
         {"12", "3"}},
        {"value field", " 1.0000000000E+00 -2.5000000000E-01 ", "RR", {"1", "-0.25"}},
        {"forms of one", "1 +1 1.0 1e0 10E-1 1E+0", "RRRRRR", {"1", "1", "1", "1", "1", "1"}},
        {"integers",
         "-5 +7 0 9223372036854775807",
         "IIII",
         {"-5", "7", "0", "9223372036854775807"}},
        {"tiny reals", "1e-320 1e-400", "RR", {"9.9998886718268301e-321", "0"}},
        {"integer too large", "9223372036854775808", "I", {}, 106},
        {"fraction as integer", "1.0", "I", {}, 106},
        {"exponent as integer", "1e2", "I", {}, 106},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("T.txt", c.content);
        InputFile file("T.txt");
        std::vector<std::string> results;
        // The results are captured by reference, so those read before a fatal error survive it;
        // the failing read never reaches its push_back.
        const int error = FatalErrorNumber([&] {
            for (const char read : c.reads) {
                if (read == 'L') results.push_back(ReadLabel(file));
                if (read == 'I') results.push_back(std::to_string(ReadInteger(file)));
                if (read == 'R') results.push_back(RealText(ReadReal(file)));
            }
        });
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(TokenReads, RefuseEverythingOutsideTheNumberSyntax) {
    // A number needs digits on both sides of a point and after an exponent letter, with at most
    // one sign in each place. Overflow is refused like bad syntax, so 1e400 gives 106, whereas
    // 1e-400 in the table above quietly becomes 0.
    for (const char* token : {".5", "5.", "1,5", "1e", "1E+", "+", "-", "1.5.2", "inf", "nan",
                              "0x10", "1e400", "-1e400", "AGE", "1_000", "++1", "1e+-2"}) {
        WriteFile("T.txt", std::string(token) + " ");
        InputFile file("T.txt");
        EXPECT_EQ(FatalErrorNumber([&] { ReadReal(file); }), 106) << token;
    }
}

// The short conversion path must agree with the full one on every form it takes.
TEST_F(TokenReads, ConvertLikeTheFullConversion) {
    // The fixed seed lets a failing token turn up again on the next run.
    std::mt19937_64 random(3);
    std::uniform_int_distribution<int> length(1, 20);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::string content;
    std::vector<std::string> tokens;
    // The index chooses the form, so every mixture comes round. For i = 70 the token starts with
    // "+" (70 is a multiple of 7 but not of 3), has a point (even), an exponent with "e" (a
    // multiple of 10), and ends with CR LF (not a multiple of 4). Up to 20 digits on each side
    // exceed what a double holds exactly, so rounding is tested too.
    for (int i = 0; i < 20000; ++i) {
        std::string token = (i % 3 == 0) ? "-" : (i % 7 == 0 ? "+" : "");
        for (int d = length(random); d > 0; --d) token += static_cast<char>('0' + digit(random));
        if (i % 2 == 0) {
            token += '.';
            for (int d = length(random); d > 0; --d)
                token += static_cast<char>('0' + digit(random));
        }
        if (i % 5 == 0) token += (i % 10 == 0 ? "e" : "E") + std::to_string(exponent(random));
        tokens.push_back(token);
        content += token + (i % 4 == 0 ? "\t" : "\r\n");
    }
    WriteFile("T.txt", content);
    InputFile file("T.txt");
    for (const std::string& token : tokens) {
        const double expected = std::strtod(token.c_str(), nullptr);
        const double value = ReadReal(file);
        // Comparing bytes also catches a lost sign on zero: -0.0 == 0.0 is true, but their bits
        // differ.
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << token;
    }
}

TEST_F(TokenReads, TakeTokensLongerThanTheInputBuffer) {
    // Three megabytes of leading zeros must not change the value 1.5. The long label keeps ten
    // letters, and the rest of it must still be consumed, or the last read would return more of
    // the a's instead of X.
    WriteFile("T.txt", std::string(3 << 20, '0') + "1.5 " + std::string(3 << 20, 'a') + " x");
    InputFile file("T.txt");
    EXPECT_EQ(ReadReal(file), 1.5);
    EXPECT_EQ(ReadLabel(file), "AAAAAAAAAA");
    EXPECT_EQ(ReadLabel(file), "X");
}

// Random raw data records: plain decimals of every length, exponents, signs, leading zeros,
// delimiters of every kind, and now and then a damage (an invalid token, a Ctrl-Z, a missing
// value at the end). Files of several megabytes, so that tokens straddle refills at random.
std::string RandomRecords(std::mt19937_64& random, int subjects, int variables, bool damaged) {
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> length(1, 24);
    const auto digits = [&](int count) {
        std::string text;
        for (int d = 0; d < count; ++d) text += static_cast<char>('0' + digit(random));
        return text;
    };
    const auto delimiter = [&]() -> std::string {
        const int p = percent(random);
        if (p < 70) return " ";
        if (p < 80) return "\t";
        if (p < 90) return "\r\n";
        // Control codes 1 to 25 only: 26 is Ctrl-Z, which would end the numbers in a file meant to
        // be whole.
        if (p < 95) return std::string(1, static_cast<char>(1 + percent(random) % 25));
        return "  \r\n\t ";
    };
    // One draw p settles both sign and size, so most numbers are short like real data and a fifth
    // are long. With p = 22 the sign is "+" (not a multiple of 3, but of 11), one to four digits
    // follow, and any fraction has three. Exponents run from -50 to 49, far from overflow even
    // with 24 digits.
    const auto number = [&]() {
        const int p = percent(random);
        std::string text = p % 3 == 0 ? "-" : (p % 11 == 0 ? "+" : "");
        text += digits(p < 80 ? 1 + percent(random) % 4 : length(random));
        if (percent(random) < 85) text += "." + digits(p < 80 ? 3 : length(random));
        if (percent(random) < 5) text += (p % 2 ? "e" : "E") + std::to_string(percent(random) - 50);
        return text;
    };
    std::string content;
    for (int s = 1; s <= subjects; ++s) {
        // A label ends only at a blank or a line end; a tab inside one belongs to it.
        content += "s" + std::to_string(s) + (percent(random) < 2 ? "\t1" : "");
        content += percent(random) < 80 ? " " : "\r\n";
        for (int k = 1; k < variables; ++k) content += number() + delimiter();
        content += number() + "\r\n";  // a tab here would begin the next label
    }
    if (damaged) {
        const std::string damages[] = {"1,5", ".5", "5.", "1e", "x", "\x1a", "1.5.2", "--1"};
        // The upper bound needs content of at least one byte, so a damaged file must have at least
        // one subject.
        std::uniform_int_distribution<std::size_t> place(0, content.size() - 1);
        // Steps back to the start of the token it hit, so the damage goes in as a token of its
        // own: "12.5" becomes "1,5 12.5", and the tokens after it move along by one.
        std::size_t at = place(random);
        while (at > 0 && static_cast<unsigned char>(content[at - 1]) > 32) --at;
        content.insert(at, damages[percent(random) % 8] + " ");
        // Some damaged files are also cut off at a random byte, which may fall inside a token or
        // between the values of a record.
        if (percent(random) < 30) content.resize(place(random));
    }
    return content;
}

// What a run of record reads gave: labels and values of the records read whole, every value
// read before an error, and the error.
struct RecordReads {
    std::vector<Label> labels;
    // Bit patterns instead of doubles, so that 0.0 and -0.0 count as different.
    std::vector<std::uint64_t> valueBits;
    int error = 0;
};

// Calls readRecord up to `subjects` times and stops at the first fatal error. The callback fills
// `reads` as it goes, so whatever it stored before the error is returned along with the error
// number.
template <typename ReadRecord>
RecordReads ReadRecords(int subjects, ReadRecord readRecord) {
    RecordReads reads;
    reads.error = FatalErrorNumber([&] {
        for (int s = 0; s < subjects; ++s) readRecord(reads);
    });
    return reads;
}

void KeepBits(RecordReads& reads, Real value) {
    reads.valueBits.push_back(std::bit_cast<std::uint64_t>(value));
}

// The buffered readers against the literal ones: the same labels, the same doubles to the
// bit, and the same error at the same value.
TEST_F(TokenReads, ReadRecordsLikeTheLiteralReader) {
    std::mt19937_64 random(20261223);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // n goes from 1 to 89 in steps of 8. Every third round aims at 400000 values, so round 3
        // has 25 variables and 16000 subjects; the others have 400 subjects. Odd rounds are
        // damaged, so large and small files both occur whole and damaged.
        const int n = 1 + round * 8;
        const int subjects = round % 3 == 0 ? 400000 / n : 400;
        WriteFile("R.dat", RandomRecords(random, subjects, n, round % 2 == 1));

        // Each reader gets an InputFile of its own, so all three start at the first byte of the
        // same file.
        InputFile literal("R.dat");
        const RecordReads expected = ReadRecords(subjects, [&](RecordReads& reads) {
            // The label is stored before its values are read, so a record that fails among its
            // values still leaves its label here.
            reads.labels.push_back(testsupport::ReferenceReadLabel(literal));
            for (int k = 0; k < n; ++k) KeepBits(reads, testsupport::ReferenceReadReal(literal));
        });
        InputFile single("R.dat");
        const RecordReads oneByOne = ReadRecords(subjects, [&](RecordReads& reads) {
            reads.labels.push_back(ReadLabel(single));
            for (int k = 0; k < n; ++k) KeepBits(reads, ReadReal(single));
        });
        InputFile block("R.dat");
        std::vector<Real> values(static_cast<std::size_t>(n));
        const RecordReads records = ReadRecords(subjects, [&](RecordReads& reads) {
            // An error leaves the callback at this call, so a failing record adds neither label
            // nor values, unlike in the two runs above.
            const Label identifier = ReadSubjectValues(block, n, values.data());
            reads.labels.push_back(identifier);
            for (const Real value : values) KeepBits(reads, value);
        });

        EXPECT_EQ(oneByOne.labels, expected.labels);
        EXPECT_EQ(oneByOne.valueBits, expected.valueBits);
        EXPECT_EQ(oneByOne.error, expected.error);
        // A record that fails is not taken whole: its label is kept by the others only.
        std::vector<Label> wholeLabels = expected.labels;
        // Tells a failure among the values from one at a label. With n = 9 and an error at the
        // fifth value of the third record there are 3 labels and 22 values; 22 is less than 27, so
        // the third label goes. An error at the third label itself leaves 2 labels and 18 values,
        // and nothing is dropped.
        if (expected.error != 0 && !wholeLabels.empty() &&
            expected.valueBits.size() < wholeLabels.size() * static_cast<std::size_t>(n)) {
            wholeLabels.pop_back();
        }
        EXPECT_EQ(records.labels, wholeLabels);
        // This has to stop the test, because std::equal below reads as many elements from the
        // expected values as the first range holds.
        ASSERT_LE(records.valueBits.size(), expected.valueBits.size());
        EXPECT_TRUE(std::equal(records.valueBits.begin(), records.valueBits.end(),
                               expected.valueBits.begin()));
        EXPECT_EQ(records.valueBits.size(), wholeLabels.size() * static_cast<std::size_t>(n));
        EXPECT_EQ(records.error, expected.error);
    }
}

TEST_F(TokenReads, ReadWholeFilesWhateverTheirLines) {
    // One token to a line: both counts, the column labels, then each row's label before its
    // values. The only fault is .3e0, which lacks a digit before the point.
    WriteFile("S.cor", "2\r\n2\r\nage\r\nincome\r\nage\r\n1\r\n0.3\r\nincome\r\n.3e0\r\n1\r\n");
    Matrix m;
    EXPECT_EQ(FatalErrorNumber([&] { ReadMatrixFile("S.cor", m, nullptr, nullptr); }), 106);
    WriteFile("S.cor", "2\r\n2\r\nage\r\nincome\r\nage\r\n1\r\n0.3\r\nincome\r\n3e-1\r\n1");
    LabelList columns;
    LabelList rows;
    // The name differs in case from the file on disk and still finds it.
    const FileHeader header = ReadMatrixFile("s.COR", m, &columns, &rows);
    EXPECT_EQ(header.rows, 2);
    EXPECT_EQ(header.columns, 2);
    EXPECT_EQ(columns.entries, (std::vector<Label>{"AGE", "INCOME"}));
    EXPECT_EQ(rows.entries, (std::vector<Label>{"AGE", "INCOME"}));
    EXPECT_EQ(m(1, 2), 0.3);
    EXPECT_EQ(m(2, 1), 0.3);
    EXPECT_EQ(m(2, 2), 1.0);

    WriteFile("S.mns", "1 2\r\nAGE INCOME \r\n 4.1500000000E+01  2.3000000000E+04 \r\n");
    Vector v;
    LabelList labels;
    EXPECT_EQ(ReadVectorFile("S.mns", v, &labels), 2);
    EXPECT_EQ(labels.entries, (std::vector<Label>{"AGE", "INCOME"}));
    EXPECT_EQ(v(1), 41.5);
    EXPECT_EQ(v(2), 23000.0);
    // A null label list is allowed; the labels in the file are then passed over and the count is
    // still returned.
    EXPECT_EQ(ReadVectorFile("S.mns", v, nullptr), 2);

    // With no columns the label line is empty and each row consists of its label alone.
    WriteFile("S.uev", "2 0\r\n\r\nA \r\nB \r\n");
    EXPECT_EQ(ReadMatrixFile("S.uev", m, nullptr, &rows).columns, 0);
    EXPECT_EQ(rows.entries, (std::vector<Label>{"A", "B"}));
}

TEST_F(TokenReads, RefuseDamagedOrOversizedFiles) {
    // Either count may be at most 100 and not negative, which is checked before the labels: "101
    // 2" has none and still gives 201, not 100. Too few labels or values give 100. A Ctrl-Z right
    // after the last value does no harm, but one before a value still needed ends the file.
    const struct {
        const char* content;
        bool vector;
        int error;
    } cases[] = {
        {"101 2\r\n", false, 201},
        {"2 101\r\n", false, 201},
        {"-1 2\r\n", false, 201},
        {"1 101\r\n", true, 201},
        {"1 -3\r\n", true, 201},
        {"2 2\r\nA B \r\nA 1 0 \r\n", false, 100},
        {"2 2\r\nA B \r\nA 1 0 \r\nB 0\r\n", false, 100},
        {"1 3\r\nA B C \r\n 1 2\r\n", true, 100},
        {"1 3\r\nA B\r\n", true, 100},
        {"1 2\r\nA B \r\n1 2\x1a", true, 0},
        {"1 2\r\nA B \r\n1\x1a 2", true, 100},
        {"x 2\r\n", false, 106},
    };
    for (const auto& c : cases) {
        WriteFile("D.txt", c.content);
        Matrix m;
        Vector v;
        const int error = FatalErrorNumber([&] {
            if (c.vector) {
                ReadVectorFile("D.txt", v, nullptr);
            } else {
                ReadMatrixFile("D.txt", m, nullptr, nullptr);
            }
        });
        EXPECT_EQ(error, c.error) << c.content;
    }
}

TEST_F(TokenReads, ReadTheHeaderOfAFileOfAnySize) {
    // The limit of 100 does not hold for the header alone, and no row needs to be present, since
    // only the counts are asked for. A count must still fit in 32 bits, which 3000000000 does not.
    WriteFile("S.usc", "30000 3\r\nFACTOR1 FACTOR2 FACTOR3 \r\n");
    const FileHeader header = ReadFileHeader("S.usc");
    EXPECT_EQ(header.rows, 30000);
    EXPECT_EQ(header.columns, 3);
    WriteFile("S.usc", "3000000000 3\r\n");
    EXPECT_EQ(FatalErrorNumber([] { ReadFileHeader("S.usc"); }), 201);
    EXPECT_EQ(FatalErrorNumber([] { ReadFileHeader("NONE.usc"); }), 2);
}

}  // namespace
