/*
 * Checks that a raw data file opens with its two counts and then gives up its labels and subjects
 * in one forward pass. Each test writes a file, opens it with OpenRawData and reads on through
 * raw.file. That position is shared, so ReadLabelList has to run before the first
 * ReadSubjectValues. Failures are compared as the numbers that FatalErrorNumber returns.
 */
#include "resultfiles/resultfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testenv.h"

namespace {

using namespace resultfiles;
using namespace core;
using testsupport::FatalErrorNumber;
using testsupport::WriteFile;

using RawData = testsupport::TempDirTest;

TEST_F(RawData, ReadsTheCountsThenOneSubjectAtATime) {
    const std::string spread =
        "3 2\r\nHEIGHT WEIGHT\r\nS1 170 65.5\r\ns2 182.5 80\r\nS3 165 58\r\n";
    // The same tokens on a single line with no line end at the close: line breaks carry no meaning
    // here, and the last value may end with the file.
    const std::string oneLine = "3 2\r\nHEIGHT WEIGHT S1 170 65.5 s2 182.5 80 S3 165 58";
    for (const std::string& content : {spread, oneLine}) {
        std::filesystem::create_directories("data");
        WriteFile("data/survey.dat", content);
        RawDataFile raw = OpenRawData("C:\\DATA\\", "SURVEY");
        EXPECT_EQ(raw.subjectCount, 3);
        EXPECT_EQ(raw.variableCount, 2);
        LabelList labels = NewLabelList(2);
        ReadLabelList(raw.file, 2, labels);
        EXPECT_EQ(labels.entries, (std::vector<Label>{"HEIGHT", "WEIGHT"}));
        Vector x;
        // Values go to consecutive elements from the address passed, so the first subject puts 170
        // in x(1) and 65.5 in x(2).
        EXPECT_EQ(ReadSubjectValues(raw.file, 2, &x(1)), "S1");
        EXPECT_EQ(x(2), 65.5);
        // The file has "s2"; identifiers come back in capitals, as labels do.
        EXPECT_EQ(ReadSubjectValues(raw.file, 2, &x(1)), "S2");
        EXPECT_EQ(x(1), 182.5);
        EXPECT_EQ(ReadSubjectValues(raw.file, 2, &x(1)), "S3");
        EXPECT_EQ(x(1), 165.0);
        EXPECT_EQ(x(2), 58.0);
        // No fourth subject exists, so the read meets the end of the file, after a line end in one
        // content and straight after 58 in the other.
        EXPECT_EQ(FatalErrorNumber([&] { ReadSubjectValues(raw.file, 2, &x(1)); }), 100);
    }
}

TEST_F(RawData, CountsSubjectsInThirtyTwoBits) {
    WriteFile("BIG.dat", "2147483647 1\r\n");
    EXPECT_EQ(OpenRawData("", "BIG").subjectCount, 2147483647);
    WriteFile("BIG.dat", "2147483648 1\r\n");
    EXPECT_EQ(FatalErrorNumber([] { OpenRawData("", "BIG"); }), 201);
    // Zero subjects and 101 variables both pass the opener, although ReadMatrixFile refuses 101
    // columns with 201.
    WriteFile("BIG.dat", "0 101\r\n");
    EXPECT_EQ(OpenRawData("", "BIG").variableCount, 101);
    WriteFile("BIG.dat", "3.0 1\r\n");
    EXPECT_EQ(FatalErrorNumber([] { OpenRawData("", "BIG"); }), 106);
    EXPECT_EQ(FatalErrorNumber([] { OpenRawData("C:\\", "NONE"); }), 2);
}

// The text of one value, computable again when reading back: subject 1234 and variable 37 give
// "234.725".
std::string Value(int subject, int variable) {
    return std::to_string(subject % 1000) + "." + std::to_string(variable % 10) + "25";
}

// Several refills of the input buffer, with tokens cut at every possible place.
TEST_F(RawData, StreamsFilesLargerThanItsBuffer) {
    const int subjects = 12000;
    const int variables = 37;
    std::string content = std::to_string(subjects) + " " + std::to_string(variables) + "\r\n";
    for (int k = 1; k <= variables; ++k) content += "V" + std::to_string(k) + " ";
    content += "\r\n";
    for (int s = 1; s <= subjects; ++s) {
        content += "S" + std::to_string(s);
        for (int k = 1; k <= variables; ++k) {
            content += " " + Value(s, k);
        }
        content += "\r\n";
    }
    ASSERT_GT(content.size(), 3u << 20);
    WriteFile("BIG.dat", content);
    RawDataFile raw = OpenRawData("", "BIG");
    LabelList labels = NewLabelList(variables);
    ReadLabelList(raw.file, variables, labels);
    Vector x;
    for (int s = 1; s <= subjects; ++s) {
        ASSERT_EQ(ReadSubjectValues(raw.file, variables, &x(1)), "S" + std::to_string(s));
        for (int k = 1; k <= variables; ++k) {
            // strtod converts the very text that was written, so exact equality is the right test.
            ASSERT_EQ(x(k), std::strtod(Value(s, k).c_str(), nullptr)) << s << "," << k;
        }
    }
}

}  // namespace
