// examples/survey.csv and examples/survey.sav are made here, from integers drawn from the
// standard's mt19937 sequence: UPDATE_EXAMPLES=1 writes them, every other run compares.
#include <random>
#include <string>

#include "tests/interchange/tables.h"
#include "tests/support/testenv.h"

namespace {

constexpr int kRows = 60;
const std::string kExamples = std::string(KORVANT_SOURCE_DIR) + "/examples/";

int Clamped(int value) {
    return value < 1 ? 1 : (value > 7 ? 7 : value);
}

// Six answers on a 1..7 scale, three driven by one latent trait and two by another, and
// weekly hours with one decimal tied to the first; an identifier and a region as strings.
tables::Table Survey() {
    tables::Table table{{"id", "region", "q1", "q2", "q3", "q4", "q5", "hours"},
                        {true, true, false, false, false, false, false, false},
                        {}};
    static const char* const kRegions[] = {"North", "South", "East", "West"};
    std::mt19937 random(14);
    const auto draw = [&](int spread) { return static_cast<int>(random() % spread); };
    for (int row = 1; row <= kRows; ++row) {
        const int first = draw(5) - 2;
        const int second = draw(5) - 2;
        char id[8];
        std::snprintf(id, sizeof id, "R%03d", row);
        std::vector<std::optional<std::string>> cells = {id, kRegions[draw(4)]};
        for (int q = 0; q < 3; ++q)
            cells.push_back(std::to_string(Clamped(4 + first + draw(3) - 1)));
        for (int q = 0; q < 2; ++q) {
            cells.push_back(std::to_string(Clamped(4 + second + draw(3) - 1)));
        }
        const int tenths = 200 + 40 * first + draw(60);
        cells.push_back(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
        table.rows.push_back(cells);
    }
    return table;
}

class ExamplesTest : public testsupport::TempDirTest {};

TEST_F(ExamplesTest, SurveySamplesAreTheGeneratedOnesAndImportAlike) {
    const tables::Table survey = Survey();
    const std::string csv = tables::AsCsv(survey);
    tables::WriteWithReadStat(survey, "survey.sav");
    if (std::getenv("UPDATE_EXAMPLES") != nullptr) {
        testsupport::WriteFile(kExamples + "survey.csv", csv);
        std::filesystem::copy_file("survey.sav", kExamples + "survey.sav",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(testsupport::ReadFile(kExamples + "survey.csv"), csv);
    EXPECT_EQ(testsupport::ReadFile(kExamples + "survey.sav"), testsupport::ReadFile("survey.sav"));

    interchange::ImportOptions options;
    options.idColumn = "id";
    const tables::ImportResult fromCsv = tables::Import(kExamples + "survey.csv", options, "A");
    const tables::ImportResult fromSav = tables::Import(kExamples + "survey.sav", options, "B");
    ASSERT_EQ(fromCsv.status, 0) << fromCsv.message;
    ASSERT_EQ(fromSav.status, 0) << fromSav.message;
    EXPECT_EQ(fromCsv.data.substr(0, 34), "60 6\r\nQ1 Q2 Q3 Q4 Q5 HOURS \r\nR001 ");
    EXPECT_EQ(fromCsv.data, fromSav.data);
}

}  // namespace
