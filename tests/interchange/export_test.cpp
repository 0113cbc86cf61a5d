// Result and score files exported as CSV read back to the values the program reads from them.
#include <sysexits.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "tests/interchange/tables.h"
#include "tests/support/resultwriters.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;

// RFC 4180 fields of CR LF lines, enough for the files the export writes.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Starts with one open row so that rows.back() is valid from the first field. Each CR LF
    // closes a row and opens the next, so the text must end in CR LF: an unfinished last row is
    // discarded at the end.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes is one quote of data, and the second is stepped over
            // so that it does not close the field: "Q""1" gives Q"1.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            // A CR without an LF after it is not a line end and goes into the field.
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    rows.pop_back();  // after the last line end
    return rows;
}

core::LabelList Labels(std::vector<std::string> names) {
    core::LabelList list = core::NewLabelList(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Labels are numbered from 1, the vector from 0.
        core::SetLabel(static_cast<int>(i + 1), list, names[i]);
    }
    return list;
}

class ExportTest : public testsupport::TempDirTest {};

// The expected values are read back from the result files, not taken from the numbers in memory,
// so digits lost in writing those files do not count against the export.
TEST_F(ExportTest, MatrixVectorAndScoreFilesReadBackToTheProgramsValues) {
    // The comma and the quote in these labels force the export to quote its header and row names.
    const core::LabelList variables = Labels({"AGE", "A,B", "Q\"1"});
    core::Matrix matrix;
    for (int j = 1; j <= 3; ++j) {
        // Not symmetric, so swapped rows and columns would show: (1,2) is 0 and (2,1) is 0.15.
        for (int k = 1; k <= 3; ++k) matrix(j, k) = 1.0 / (j + 2 * k) - 0.1 * k;
    }
    testsupport::WriteMatrixFile("T.cor", 3, 3, matrix, variables, variables);
    core::Vector means;
    means(1) = 41.5;
    means(2) = -1e-7;
    means(3) = 2.0 / 3.0;
    testsupport::WriteVectorFile("T.mns", 3, means, variables);
    // A score file of more rows than a matrix holds, written line by line as stage 5 does.
    std::string scores = "150 2\r\nFACTOR1 FACTOR2 \r\n";
    for (int s = 1; s <= 150; ++s) {
        scores += "S" + std::to_string(s) + " ";
        core::AppendValueField(scores, s / 7.0);
        scores += " ";
        core::AppendValueField(scores, -s * 1e-3);
        scores += " \r\n";
    }
    testsupport::WriteFile("T.usc", scores);
    std::filesystem::create_directory("out");

    std::ostringstream notes;
    // Three files are exported: cor, mns and usc. One that is missing, such as T.sig, is noted and
    // is not an error.
    EXPECT_EQ(interchange::ExportResults("C:\\T", "T", "out", notes), 3);
    EXPECT_NE(notes.str().find("no C:\\T.sig, skipped"), std::string::npos) << notes.str();

    core::Matrix read;
    resultfiles::ReadMatrixFile("T.cor", read, nullptr, nullptr);
    const std::string corText = ReadFile("out/T-cor.csv");
    EXPECT_EQ(corText.substr(0, corText.find("\r\n")), ",AGE,\"A,B\",\"Q\"\"1\"");
    const auto cor = ParseCsv(corText);
    ASSERT_EQ(cor.size(), 4u);
    EXPECT_EQ(cor[2][0], "A,B");
    for (int j = 1; j <= 3; ++j) {
        for (int k = 1; k <= 3; ++k) {
            // Row 0 is the header and column 0 the row names, so the 1-based indexes of the matrix
            // fit the parsed cells as they are.
            EXPECT_EQ(std::strtod(cor[j][k].c_str(), nullptr), read(j, k));
        }
    }

    const auto mns = ParseCsv(ReadFile("out/T-mns.csv"));
    ASSERT_EQ(mns.size(), 2u);
    // A vector becomes a single row, named by the extension of its file.
    EXPECT_EQ(mns[1][0], "mns");
    core::Vector readMeans;
    resultfiles::ReadVectorFile("T.mns", readMeans, nullptr);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(std::strtod(mns[1][k].c_str(), nullptr), readMeans(k));
    }

    const auto usc = ParseCsv(ReadFile("out/T-usc.csv"));
    ASSERT_EQ(usc.size(), 151u);
    EXPECT_EQ(usc[0], (std::vector<std::string>{"", "FACTOR1", "FACTOR2"}));
    EXPECT_EQ(usc[150][0], "S150");
    // The file is read token by token, so the two counts and the two labels must be consumed
    // before the first subject, and each identifier before its two values.
    resultfiles::InputFile file("T.usc");
    resultfiles::ReadInteger(file);
    resultfiles::ReadInteger(file);
    resultfiles::ReadLabel(file);
    resultfiles::ReadLabel(file);
    for (int s = 1; s <= 150; ++s) {
        resultfiles::ReadLabel(file);
        for (int k = 1; k <= 2; ++k) {
            EXPECT_EQ(std::strtod(usc[s][k].c_str(), nullptr), resultfiles::ReadReal(file));
        }
    }
}

TEST_F(ExportTest, DamagedResultFileIsBadDataAndLeavesNoCsv) {
    // The first value is good and the second is not a number, so the error comes after part of the
    // file was read, and still no CSV may remain.
    testsupport::WriteFile("T.mns", "1 2\r\nA B \r\n 1.0E+00 x\r\n");
    std::ostringstream notes;
    try {
        interchange::ExportResults("T", "T", ".", notes);
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE() << "exported a damaged file";
    } catch (const interchange::InterchangeError& error) {
        EXPECT_EQ(error.status, EX_DATAERR);
        EXPECT_EQ(error.errorNumber, core::kInvalidNumericFormat);
    }
    EXPECT_FALSE(std::filesystem::exists("T-mns.csv"));
}

TEST_F(ExportTest, MissingFolderCannotBeCreated) {
    std::ostringstream notes;
    try {
        // The parent folder "nowhere" does not exist either.
        interchange::ExportResults("T", "T", "nowhere/deeper", notes);
        ADD_FAILURE();
    } catch (const interchange::InterchangeError& error) {
        EXPECT_EQ(error.status, EX_CANTCREAT);
    }
}

}  // namespace
