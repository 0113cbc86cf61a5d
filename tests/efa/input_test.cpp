// What `korvant efa` reads: tables as the import reads them, under each missing-value rule; raw
// data files; correlation matrices and their refusals.
#include "efa/input.h"

#include <sysexits.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/interchange.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::WriteFile;

// Each test writes small files with WriteFile, builds options with Table or Matrix, then calls
// efa::ReadInput directly where reading should succeed, or Refusal where it should throw. Files
// are written and read under the same relative names, so both must resolve to the same directory.
class InputTest : public testsupport::TempDirTest {};

// The status of the refusal, with its message in `message`; 0 when the input was read.
int Refusal(const efa::InputOptions& options, std::string* message = nullptr) {
    std::ostringstream notes;
    try {
        efa::ReadInput(options, notes);
    } catch (const interchange::InterchangeError& error) {
        // Only an InterchangeError counts as a refusal; any other exception leaves this helper and
        // fails the test that called it.
        if (message) *message = error.what();
        return error.status;
    }
    // The refusals expected below all have nonzero EX_ codes, so an input accepted by mistake
    // fails the status comparison.
    return 0;
}

// The default rule refuses holes, so a test whose table has them must name another rule to get
// past them.
efa::InputOptions Table(const std::string& path,
                        efa::MissingRule missing = efa::MissingRule::Refuse) {
    efa::InputOptions options;
    options.path = path;
    options.missing = missing;
    return options;
}

// Two of the four rows have a hole: s2 an empty cell in a, s3 an NA in b. Listwise deletion
// therefore leaves s1 and s4, while the text column name is never numeric.
constexpr const char* kHoles =
    "id,name,a,b,c\n"
    "s1,x,1,2,3\n"
    "s2,y,,4,5\n"
    "s3,z,2,NA,7\n"
    "s4,w,4,3,1\n";

TEST_F(InputTest, ReadsTheNumericColumnsOfATableAndSkipsTextWithANote) {
    WriteFile("t.csv", kHoles);
    efa::InputOptions options = Table("t.csv", efa::MissingRule::Listwise);
    options.idColumn = "id";
    std::ostringstream notes;
    const efa::Input input = efa::ReadInput(options, notes);
    EXPECT_EQ(input.labels, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(input.identifiers, (std::vector<std::string>{"s1", "s4"}));
    ASSERT_EQ(input.values.rows(), 2);
    // Row 1 is s4, since s2 and s3 are gone, and column 2 is c, which holds 1 there.
    EXPECT_EQ(input.values(1, 2), 1.0);
    EXPECT_EQ(input.dropped, 2);
    EXPECT_NE(notes.str().find("\"name\" skipped"), std::string::npos) << notes.str();
    EXPECT_NE(notes.str().find("2 of 4 subjects dropped"), std::string::npos) << notes.str();
}

TEST_F(InputTest, PairwiseKeepsEverySubjectWithTheHolesAsNaN) {
    WriteFile("t.csv", kHoles);
    efa::InputOptions options = Table("t.csv", efa::MissingRule::Pairwise);
    options.variables = {"c", "A"};  // in this order; a name matches ignoring case
    std::ostringstream notes;
    const efa::Input input = efa::ReadInput(options, notes);
    EXPECT_EQ(input.labels, (std::vector<std::string>{"c", "a"}));
    ASSERT_EQ(input.values.rows(), 4);
    // Columns follow the requested order c, a, so (1, 1) is the empty a of s2, and (2, 1) below is
    // the a of s3.
    EXPECT_TRUE(std::isnan(input.values(1, 1)));
    EXPECT_EQ(input.values(2, 1), 2.0);
    // With no idColumn set, subjects are numbered from 1.
    EXPECT_EQ(input.identifiers, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(InputTest, RefusesWhatCannotBeAnalysedWithAStatusAndThePlace) {
    WriteFile("t.csv", kHoles);
    WriteFile("one.csv", "a,t\n1,x\n2,y\n");
    struct Case {
        efa::InputOptions options;
        int status;
        const char* words;
    };
    // Listwise here and in the next case keeps the holes from being refused first, so the column
    // choice is what fails.
    efa::InputOptions textColumn = Table("t.csv", efa::MissingRule::Listwise);
    textColumn.variables = {"a", "name"};
    efa::InputOptions noColumn = Table("t.csv", efa::MissingRule::Listwise);
    noColumn.variables = {"nothing"};
    const std::vector<Case> cases = {
        {Table("t.csv"), EX_DATAERR, "t.csv: row 2, column \"a\": a missing value"},
        {textColumn, EX_DATAERR, "column \"name\" is not numeric: row 1 holds \"x\""},
        {noColumn, EX_USAGE, "no column \"nothing\""},
        {Table("one.csv"), EX_DATAERR, "fewer than two numeric variables"},
        {Table("absent.csv"), EX_NOINPUT, "absent.csv: no such file"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(Refusal(c.options, &message), c.status) << c.words;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
    }
}

TEST_F(InputTest, ReadsARawDataFileWithItsIdentifiers) {
    // The first line gives 3 subjects and 2 variables, then come the names, then one identified
    // row per subject. short.dat below promises 3 rows but holds one.
    WriteFile("small.dat", "3 2\nX Y\nA 1 2\nB 3 5\nC 4 4.5\n");
    std::ostringstream notes;
    const efa::Input input = efa::ReadInput(Table("small.dat"), notes);
    EXPECT_EQ(input.labels, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(input.identifiers, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(input.values(2, 1), 4.5);
    WriteFile("short.dat", "3 2\nX Y\nA 1 2\n");
    std::string message;
    EXPECT_EQ(Refusal(Table("short.dat"), &message), EX_DATAERR);
    EXPECT_NE(message.find("not a whole raw data file"), std::string::npos) << message;
}

efa::InputOptions Matrix(const std::string& path) {
    efa::InputOptions options;
    options.path = path;
    options.matrix = true;
    // The count given here is what comes back as input.subjects.
    options.matrixSubjects = 200;
    return options;
}

TEST_F(InputTest, ReadsACorrelationMatrixWithItsLabels) {
    // The first variable is headed "a, first" but its row is labelled a: the labels come from the
    // header, and the quoted comma does not split it.
    WriteFile("r.csv", ",\"a, first\",b,c\na,1,0.5,0.25\nb,0.5,1,0.125\nc,0.25,0.125,1\n");
    std::ostringstream notes;
    const efa::Input input = efa::ReadInput(Matrix("r.csv"), notes);
    EXPECT_TRUE(input.isMatrix);
    EXPECT_EQ(input.subjects, 200);
    EXPECT_EQ(input.labels, (std::vector<std::string>{"a, first", "b", "c"}));
    EXPECT_EQ(input.matrix(2, 0), 0.25);
    EXPECT_EQ(input.matrix(0, 2), 0.25);
}

TEST_F(InputTest, RefusesAMatrixThatIsNotACorrelationMatrix) {
    // The 1.5 appears in both triangles, so that matrix is symmetric and only its range is wrong.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {",a,b\na,1,x\nb,0.5,1\n", "row 1, column \"b\" holds \"x\", not a number"},
        {",a,b\na,1,0.5\nb,0.4,1\n", "differ: not symmetric"},
        {",a,b\na,1,1.5\nb,1.5,1\n", "lie outside -1..1"},
        {",a,b\na,2,0.5\nb,0.5,1\n", "a correlation matrix has 1 there"},
        {",a,b,c\na,1,0.5,0\nb,0.5,1,0\n", "2 rows for 3 columns"},
        {",a,b\na,1,\nb,0.5,1\n", "not a number"},
    };
    for (const auto& [text, words] : cases) {
        WriteFile("bad.csv", text);
        std::string message;
        EXPECT_EQ(Refusal(Matrix("bad.csv"), &message), EX_DATAERR) << text;
        EXPECT_NE(message.find(words), std::string::npos) << message;
    }
}

}  // namespace
