// The result file table against the stages themselves: each stage, run from the menu, writes
// exactly the files that the table gives it, each in the table's layout.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resultfiles/resultfiletable.h"
#include "shell/mainmenu.h"
#include "tests/support/testenv.h"

namespace {

using resultfiles::Layout;
using resultfiles::WrittenBy;

constexpr int kFieldWidth = 18;  // a value field and its blank

std::set<std::string> ResultFilesInDirectory() {
    std::set<std::string> extensions;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("HS9.", 0) == 0) extensions.insert(name.substr(4));
    }
    return extensions;
}

std::set<std::string> TableFilesOf(WrittenBy stage, char method) {
    std::set<std::string> extensions;
    for (const resultfiles::ResultFileInfo& file : resultfiles::kResultFiles) {
        if (file.writtenBy != stage) continue;
        if (file.methods == resultfiles::Methods::ImageOnly && method != 'I') continue;
        extensions.insert(std::string(file.extension));
    }
    return extensions;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A vector file is "1 n", n labels and a line of n fields alone; a matrix file is "rows
// columns", the column labels and one line per row of a label, a blank and the fields.
void ExpectLayout(const std::string& fileName, Layout layout) {
    SCOPED_TRACE(fileName);
    const std::vector<std::string> lines = Lines(testsupport::ReadFile(fileName));
    ASSERT_GE(lines.size(), 2u);
    std::istringstream header(lines[0]);
    std::size_t rows = 0;
    std::size_t columns = 0;
    header >> rows >> columns;
    ASSERT_EQ(lines.size(), rows + 2);
    if (layout == Layout::Vector) {
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(lines[2].size(), columns * kFieldWidth);
        return;
    }
    for (std::size_t row = 2; row < lines.size(); ++row) {
        const std::size_t labelEnd = lines[row].find(' ');
        ASSERT_NE(labelEnd, std::string::npos);
        EXPECT_GT(labelEnd, 0u);
        EXPECT_EQ(lines[row].size() - labelEnd - 1, columns * kFieldWidth) << "row " << row;
    }
}

class ShellStageFilesTest : public testsupport::TempDirTest,
                            public ::testing::WithParamInterface<char> {};

TEST_P(ShellStageFilesTest, EachStageWritesItsRowsOfTheTableInTheirLayouts) {
    const char method = GetParam();
    std::filesystem::copy_file(std::string(KORVANT_SOURCE_DIR) + "/examples/HS9.dat", "HS9.dat");
    testsupport::WriteFile("hsekeep.dat", std::string("HS9\r\n\r\n") + method + "\r\n");
    const struct {
        WrittenBy stage;
        const char* keys;  // from the main menu, back to it and option 9
    } stages[] = {
        {WrittenBy::CorrelationStage, "2\r\r9\r"},
        {WrittenBy::ExtractionStage, "3\r3\r\r9\r"},
        {WrittenBy::RotationStage, "4\r9\r"},
        {WrittenBy::ScoringStage, "5\r9\r"},
    };
    EXPECT_EQ(ResultFilesInDirectory(), TableFilesOf(WrittenBy::User, method));
    std::set<std::string> before = ResultFilesInDirectory();
    for (const auto& s : stages) {
        SCOPED_TRACE(s.keys);
        testsupport::UseKeys(s.keys);
        ASSERT_EQ(testsupport::FatalErrorNumber(shell::RunProgram), 0);
        const std::set<std::string> after = ResultFilesInDirectory();
        std::set<std::string> written;
        for (const std::string& extension : after)
            if (before.count(extension) == 0) written.insert(extension);
        EXPECT_EQ(written, TableFilesOf(s.stage, method));
        for (const std::string& extension : written)
            ExpectLayout("HS9." + extension, resultfiles::FindResultFile(extension)->layout);
        before = after;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ShellStageFilesTest, ::testing::Values('P', 'I'),
                         [](const auto& test) { return std::string(1, test.param); });

}  // namespace
