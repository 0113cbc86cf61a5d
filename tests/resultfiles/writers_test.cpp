/*
 * Compares matrix and vector result files byte for byte with the expected text, then tries the
 * writers with empty shapes, a shorter replacement and values that must be refused. The tests
 * share no state, but several count the entries of the working directory, so they rely on starting
 * in an empty one, and a stray extra file fails them. The last test reads a 100 by 100 matrix back
 * and writes it again.
 */
#include "resultfiles/resultfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "tests/support/resultwriters.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using namespace resultfiles;
using namespace core;
using testsupport::FatalErrorNumber;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::WriteMatrixFile;
using testsupport::WriteVectorFile;

LabelList Labels(std::initializer_list<const char*> names) {
    LabelList list = NewLabelList(static_cast<int>(names.size()));
    int i = 0;
    for (const char* name : names) SetLabel(++i, list, name);
    return list;
}

std::size_t EntryCount() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("."), fs::directory_iterator()));
}

using Writers = testsupport::TempDirTest;

TEST_F(Writers, WriteTheMatrixAndVectorLayoutsByteForByte) {
    const LabelList variables = Labels({"AGE", "INCOME"});
    Matrix r;
    r(1, 1) = 1.0;
    r(1, 2) = 0.3;
    r(2, 1) = 0.3;
    r(2, 2) = 1.0;
    // The file is read back without the "C:", so the drive prefix must not become part of the name
    // on disk.
    WriteMatrixFile("C:SURVEY.cor", 2, 2, r, variables, variables);
    EXPECT_EQ(ReadFile("SURVEY.cor"),
              "2 2\r\n"
              "AGE INCOME \r\n"
              "AGE  1.0000000000E+00  3.0000000000E-01 \r\n"
              "INCOME  3.0000000000E-01  1.0000000000E+00 \r\n");

    Vector means;
    means(1) = 41.5;
    means(2) = 23000.0;
    WriteVectorFile("SURVEY.mns", 2, means, variables);
    EXPECT_EQ(ReadFile("SURVEY.mns"),
              "1 2\r\n"
              "AGE INCOME \r\n"
              " 4.1500000000E+01  2.3000000000E+04 \r\n");

    // The second label has 11 characters and loses its last one. Entry (1, 1) is not set and (2,
    // 1) holds a negative zero, yet both must print as a plain zero with a blank in place of the
    // sign.
    const LabelList rows = Labels({"V1", "LONGLABEL10", "V3"});
    Matrix pattern;
    pattern(2, 1) = -0.0;
    pattern(3, 1) = -1.5e-3;
    WriteMatrixFile("SURVEY.uev", 3, 1, pattern, rows, Labels({"FACTOR1"}));
    EXPECT_EQ(ReadFile("SURVEY.uev"),
              "3 1\r\n"
              "FACTOR1 \r\n"
              "V1  0.0000000000E+00 \r\n"
              "LONGLABEL1  0.0000000000E+00 \r\n"
              "V3 -1.5000000000E-03 \r\n");
    EXPECT_EQ(EntryCount(), 3u);
}

TEST_F(Writers, WriteEmptyShapes) {
    const LabelList rows = Labels({"A", "B"});
    const LabelList none = NewLabelList(0);
    WriteMatrixFile("SURVEY.uev", 2, 0, Matrix{}, rows, none);
    EXPECT_EQ(ReadFile("SURVEY.uev"), "2 0\r\n\r\nA \r\nB \r\n");
    WriteVectorFile("SURVEY.uel", 0, Vector{}, none);
    EXPECT_EQ(ReadFile("SURVEY.uel"), "1 0\r\n\r\n\r\n");
}

TEST_F(Writers, ReplaceALongerFileWithAShorterOne) {
    WriteFile("SURVEY.mns", "1 3\r\nA B C \r\n" + std::string(300, '9') + "\r\n");
    Vector v;
    v(1) = 2.0;
    // The lower-case name must reach the existing upper-case file, hence the single entry counted
    // below, and nothing of the 300 digits may remain behind the new text.
    WriteVectorFile("survey.mns", 1, v, Labels({"A"}));
    EXPECT_EQ(ReadFile("SURVEY.mns"), "1 1\r\nA \r\n 2.0000000000E+00 \r\n");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(Writers, CheckEveryValueBeforeTouchingTheOldFile) {
    WriteFile("SURVEY.cor", "old\r\n");
    const LabelList labels = Labels({"A", "B"});
    const struct {
        double value;
        int number;
    } cases[] = {{HUGE_VAL, 205}, {std::nan(""), 207}, {1e100, 205}};
    for (const auto& c : cases) {
        Matrix m;
        // The bad value sits in the last entry, so a writer that checked as it went would already
        // have put out the three before it.
        m(2, 2) = c.value;
        EXPECT_EQ(FatalErrorNumber([&] { WriteMatrixFile("SURVEY.cor", 2, 2, m, labels, labels); }),
                  c.number);
        Vector v;
        v(2) = c.value;
        EXPECT_EQ(FatalErrorNumber([&] { WriteVectorFile("SURVEY.cor", 2, v, labels); }), c.number);
        EXPECT_EQ(FatalErrorNumber([&] { CheckMatrixValues(2, 2, m); }), c.number);
        EXPECT_EQ(FatalErrorNumber([&] { CheckVectorValues(2, v); }), c.number);
        // Only the entries that a file would hold are checked.
        EXPECT_EQ(FatalErrorNumber([&] { CheckMatrixValues(2, 1, m); }), 0);
        EXPECT_EQ(FatalErrorNumber([&] { CheckVectorValues(1, v); }), 0);
    }
    EXPECT_EQ(FatalErrorNumber([] { CheckMatrixValues(101, 1, Matrix{}); }), 201);
    EXPECT_EQ(FatalErrorNumber([] { CheckVectorValues(-1, Vector{}); }), 201);
    EXPECT_EQ(FatalErrorNumber([&] { WriteVectorFile("SURVEY.cor", 101, Vector{}, labels); }), 201);
    EXPECT_EQ(FatalErrorNumber([&] { WriteVectorFile("SURVEY.cor", 3, Vector{}, labels); }), 201);
    EXPECT_EQ(ReadFile("SURVEY.cor"), "old\r\n");
    EXPECT_EQ(EntryCount(), 1u);
}

// What is written reads back to the same 11 digits, and so writes the same file again.
TEST_F(Writers, EveryWrittenValueReadsBackToItself) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    // The mantissa stays within 10 in size, so the largest product is about 10 * 1e98 = 1e99,
    // below the 1e100 that the writers refuse.
    std::uniform_int_distribution<int> exponent(-99, 98);
    LabelList labels = NewLabelList(100);
    for (int i = 1; i <= 100; ++i) {
        SetLabel(i, labels, "VARIAB" + std::to_string(1000 + i));  // 10 characters each
    }
    Matrix m;
    for (int j = 1; j <= 100; ++j) {
        for (int k = 1; k <= 100; ++k)
            m(j, k) = mantissa(random) * std::pow(10.0, exponent(random));
    }
    // The upper edge: at 11 digits this rounds down to 9.9999999999E+99, while a final 5 or more
    // would carry into a three-digit exponent.
    m(1, 1) = 9.99999999994e99;
    m(1, 2) = 1e-99;
    WriteMatrixFile("BIG.cor", 100, 100, m, labels, labels);
    const std::string first = ReadFile("BIG.cor");
    // Finds the end of the second line, so that the first matrix row can be measured: 10
    // characters of label, 100 fields of 18 (separator, sign, 16 characters of number) and a
    // closing blank make 1811.
    const std::size_t labelLineEnd = first.find("\r\n", first.find("\r\n") + 2);
    EXPECT_EQ(first.find("\r\n", labelLineEnd + 2) - labelLineEnd - 2, 1811u);

    Matrix back;
    LabelList columns;
    LabelList rows;
    const FileHeader header = ReadMatrixFile("BIG.cor", back, &columns, &rows);
    EXPECT_EQ(header.rows, 100);
    EXPECT_EQ(header.columns, 100);
    for (int j = 1; j <= 100; ++j) {
        for (int k = 1; k <= 100; ++k) {
            // The file holds 11 digits, so the doubles themselves may differ from the originals;
            // their printed fields may not.
            ASSERT_EQ(FormatValueField(back(j, k)), FormatValueField(m(j, k))) << j << "," << k;
        }
    }
    // The reader hands out column labels before row labels, while the writer takes the row labels
    // first.
    WriteMatrixFile("BIG.cor", 100, 100, back, rows, columns);
    EXPECT_EQ(ReadFile("BIG.cor"), first);
}

}  // namespace
