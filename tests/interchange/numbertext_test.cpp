// The kinds of a table's number cells: the number syntax of table cells (".5" and "5." too,
// blanks around, "NA" and "." missing, a magnitude a double cannot hold refused), given alike
// by the record reader's quick test of unquoted fields and by the full classification.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "interchange/interchange.h"
#include "tests/support/testenv.h"

namespace {

using interchange::CellKind;

struct KindCase {
    const char* text;
    CellKind kind;
};

const KindCase kKindCases[] = {
    {"12.5", CellKind::Number},
    {"-3", CellKind::Number},
    {"+7", CellKind::Number},
    {".5", CellKind::Number},
    {"-.5", CellKind::Number},
    {"5.", CellKind::Number},
    {" 4 ", CellKind::Number},
    {"\t7.25", CellKind::Number},
    {"1e3", CellKind::Number},
    {"-2.5E-7", CellKind::Number},
    {".5e1", CellKind::Number},
    {"1234567890123456789", CellKind::Number},   // the longest plain decimal
    {"12345678901234567890", CellKind::Number},  // longer: the full reading
    {"1234567890.123456789", CellKind::Number},
    {"4.9e-324", CellKind::Number},  // a subnormal keeps its digits
    {"", CellKind::Missing},
    {"  ", CellKind::Missing},
    {"NA", CellKind::Missing},
    {" NA ", CellKind::Missing},
    {".", CellKind::Missing},
    {" . ", CellKind::Missing},
    {"1e400", CellKind::OutOfRange},
    {"-1e-400", CellKind::OutOfRange},  // would read as 0
    {"na", CellKind::Text},
    {"1,5", CellKind::Text},
    {"1..2", CellKind::Text},
    {"1.2.3", CellKind::Text},
    {"-", CellKind::Text},
    {"+", CellKind::Text},
    {"+.", CellKind::Text},
    {"-.e5", CellKind::Text},
    {"1e", CellKind::Text},
    {"1e+", CellKind::Text},
    {"e5", CellKind::Text},
    {"5-", CellKind::Text},
    {"--5", CellKind::Text},
    {"1 2", CellKind::Text},
    {"0x1F", CellKind::Text},
    {"inf", CellKind::Text},
    {"nan", CellKind::Text},
    {"1_000", CellKind::Text},
};

TEST(CellKinds, ClassifyTextGivesTheTableOfKinds) {
    for (const KindCase& c : kKindCases) {
        EXPECT_EQ(interchange::ClassifyText(c.text), c.kind) << '"' << c.text << '"';
    }
}

class CellKindsOfAFile : public testsupport::TempDirTest {};

// Every case as a field of a '|'-delimited file, once unquoted (the record reader's quick test
// settles most) and once quoted (classified in full): the same kinds, and each number's value
// is the text's correctly rounded double.
TEST_F(CellKindsOfAFile, UnquotedAndQuotedFieldsHaveTheKindsOfTheTable) {
    std::string header;
    std::string unquoted;
    std::string quoted;
    for (std::size_t k = 0; k < std::size(kKindCases); ++k) {
        const std::string separator = k == 0 ? "" : "|";
        header += separator + "c" + std::to_string(k);
        unquoted += separator + kKindCases[k].text;
        quoted += separator + "\"" + kKindCases[k].text + "\"";
    }
    testsupport::WriteFile("kinds.csv", header + "\n" + unquoted + "\n" + quoted + "\n");
    const auto source = interchange::OpenDelimitedText("kinds.csv", '|', '.');
    int rows = 0;
    source->ForEachRow([&](std::int64_t row, std::span<const interchange::Cell> cells) {
        ++rows;
        ASSERT_EQ(cells.size(), std::size(kKindCases));
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const KindCase& c = kKindCases[k];
            SCOPED_TRACE("row " + std::to_string(row) + " \"" + c.text + "\"");
            EXPECT_EQ(cells[k].kind, c.kind);
            if (c.kind == CellKind::Number) {
                EXPECT_EQ(interchange::NumberOf(cells[k]), std::strtod(c.text, nullptr));
            }
        }
    });
    EXPECT_EQ(rows, 2);
}

}  // namespace
