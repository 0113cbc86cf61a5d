/*
 * Feeds the scoring stage with small, hand-made result files and compares the score and weight
 * files it leaves with values worked out here. A test first calls UseSettings, since the file
 * names derive from the settings and the stage is run against the saved copy; then it writes the
 * inputs, runs the stage and reads the outputs. Some tests use numbers that come out exact, others
 * compare with a separate calculation or provoke a refusal and check that old files survive. The
 * last test leaves the stage out and calls the score writer directly.
 */
#include "scores/scores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "resultfiles/resultfile.h"
#include "scores/scoring.h"
#include "screen/terminal.h"
#include "screenui/screenui.h"
#include "settings/settings.h"
#include "tests/support/jacobi.h"
#include "tests/support/resultwriters.h"
#include "tests/support/stagerun.h"
#include "tests/support/testenv.h"

namespace {

using core::Matrix;
using core::Vector;
using Table = std::vector<std::vector<double>>;

core::LabelList Labels(const std::vector<std::string>& names) {
    core::LabelList list = core::NewLabelList(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Label lists count from 1, vectors from 0.
        core::SetLabel(static_cast<int>(i) + 1, list, names[i]);
    }
    return list;
}

std::vector<std::string> Numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
    return names;
}

// The shape written is that of the two label vectors, not of the table. Cells the table lacks
// would go out as the zeros a new Matrix holds, so both should have the same size.
void WriteMatrix(const std::string& name, const Table& table, const std::vector<std::string>& rows,
                 const std::vector<std::string>& columns) {
    Matrix matrix;
    for (std::size_t r = 0; r < table.size(); ++r) {
        for (std::size_t c = 0; c < table[r].size(); ++c) {
            matrix(static_cast<int>(r) + 1, static_cast<int>(c) + 1) = table[r][c];
        }
    }
    testsupport::WriteMatrixFile(name, static_cast<int>(rows.size()),
                                 static_cast<int>(columns.size()), matrix, Labels(rows),
                                 Labels(columns));
}

void WriteVector(const std::string& name, const std::vector<double>& values,
                 const std::vector<std::string>& labels) {
    Vector vector;
    for (std::size_t i = 0; i < values.size(); ++i) vector(static_cast<int>(i) + 1) = values[i];
    testsupport::WriteVectorFile(name, static_cast<int>(values.size()), vector, Labels(labels));
}

// Raw data with every value written exactly (17 significant digits).
void WriteRawData(const std::string& name, const std::vector<std::string>& variables,
                  const std::vector<std::pair<std::string, std::vector<double>>>& subjects) {
    // The header gives the subject count first and the variable count second, so 3 subjects with 4
    // variables start the file with "3 4".
    std::string text = std::to_string(subjects.size()) + " " + std::to_string(variables.size());
    text += "\r\n";
    for (const std::string& v : variables) text += v + " ";
    text += "\r\n";
    // The longest text "%.17g" gives here is 25 characters: blank, sign, 17 digits, point, and an
    // exponent such as e-308 with its own sign.
    char number[40];
    for (const auto& [id, values] : subjects) {
        text += id;
        for (double x : values) {
            std::snprintf(number, sizeof number, " %.17g", x);
            text += number;
        }
        text += "\r\n";
    }
    testsupport::WriteFile(resultfiles::HostPath(name), text);
}

// A score file has one row for each subject, so it can outgrow the 100 rows that the matrix checks
// allow; the row count is therefore wide and the values lie in a growing table.
struct ScoreFile {
    std::int64_t rows = 0;
    int columns = 0;
    std::vector<std::string> columnLabels;
    std::vector<std::string> rowLabels;
    Table values;
};

// Reads by white space, so it does not care about line ends or column positions, but a label with
// a blank in it would shift everything after it. Layout is checked by the tests that compare whole
// files.
ScoreFile ReadScores(const std::string& path) {
    std::istringstream in(testsupport::ReadFile(path));
    ScoreFile file;
    in >> file.rows >> file.columns;
    file.columnLabels.resize(static_cast<std::size_t>(file.columns));
    for (std::string& label : file.columnLabels) in >> label;
    for (std::int64_t s = 0; s < file.rows; ++s) {
        std::string label;
        in >> label;
        file.rowLabels.push_back(label);
        std::vector<double> row(static_cast<std::size_t>(file.columns));
        for (double& v : row) in >> v;
        file.values.push_back(row);
    }
    return file;
}

// Cuts at each CR LF pair and leaves out the pair itself. Text after the last pair is dropped, so
// "a\r\nb\r\n" gives two lines and no empty third one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Plain row-by-column product. The columns of a must match the rows of b, and b needs at least one
// row because its first row gives the width of the result.
Table Multiply(const Table& a, const Table& b) {
    Table c(a.size(), std::vector<double>(b[0].size(), 0.0));
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b[0].size(); ++j) {
            for (std::size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
        }
    }
    return c;
}

// Holds the settings that name the files of the current run. UseSettings must come before File,
// WriteExactSolution and Run; calling it again within a test points all of them at another
// directory or method.
class ScoringStageTest : public testsupport::TempDirTest {
  protected:
    void UseSettings(const std::string& dataPath, char method = 'P') {
        settings = {"T", dataPath, method};
        // The stage does not get the member below as an argument, so the settings have to be on
        // disk before it runs.
        settings::SaveSettings(settings);
    }
    std::string File(const std::string& extension) const {
        return resultfiles::HostPath(settings::ResultFile(settings, extension));
    }
    // The run-time error number that ended the stage, or 0.
    int RunStage() {
        screenui::ScreenUi ui;
        return testsupport::FatalErrorNumber(
            [&] { testsupport::RunStageAsTheMenuDoes(scores::ScoringStage, ui); });
    }
    // ASSERT_EQ needs a function without a result, which is why RunStage is kept apart for tests
    // that expect an error number. A failed assertion leaves only this helper; the calling test
    // goes on.
    void Run() { ASSERT_EQ(RunStage(), 0) << "run-time error"; }

    // Three variables, one factor, values chosen so that every weight and score is exact:
    // U = A / 2 = (0.25, 0.5, 0); the rotated weights are (U / 2 · Aᵀ) · A = (0.15625, 0.3125, 0).
    // Z has no spread, so it must not turn a score into NaN.
    void WriteExactSolution() {
        const std::vector<std::string> variables{"X", "Y", "Z"};
        // The root of 2 in .uel turns the pattern (0.5, 1, 0) into the weights (0.25, 0.5, 0). The
        // label in .rev differs from the one in .uev, so the outputs show which of the two was
        // taken.
        WriteMatrix(settings::ResultFile(settings, "uev"), {{0.5}, {1}, {0}}, variables,
                    {"FACTOR1"});
        WriteMatrix(settings::ResultFile(settings, "rev"), {{0.5}, {1}, {0}}, variables,
                    {"ROTATED1"});
        WriteVector(settings::ResultFile(settings, "uel"), {2}, {"FACTOR1"});
        WriteVector(settings::ResultFile(settings, "mns"), {1, 2, 5}, variables);
        WriteVector(settings::ResultFile(settings, "sig"), {2, 4, 0}, variables);
        // The first subject gives (3 - 1) / 2 = 1 and (6 - 2) / 4 = 1, so its scores are 0.25 +
        // 0.5 = 0.75 and 0.15625 + 0.3125 = 0.46875. The second lies on the means and scores 0;
        // the third gives -1 twice and scores the negatives of the first. The long and lower-case
        // names must come out in capitals and cut to 10 characters.
        WriteRawData(settings::ResultFile(settings, "dat"), {"x", "y", "z"},
                     {{"Participant_long1", {3, 6, 7}}, {"s2", {1, 2, 5}}, {"S3", {-1, -2, 9}}});
    }

    settings::AnalysisSettings settings;
};

TEST_F(ScoringStageTest, ExactSolutionGivesTheFourFilesByteForByte) {
    UseSettings("");
    WriteExactSolution();
    Run();
    EXPECT_EQ(testsupport::ReadFile(File("usc")),
              "3 1\r\nFACTOR1 \r\nPARTICIPAN  7.5000000000E-01 \r\nS2  0.0000000000E+00 \r\n"
              "S3 -7.5000000000E-01 \r\n");
    EXPECT_EQ(testsupport::ReadFile(File("uwt")),
              "3 1\r\nFACTOR1 \r\nX  2.5000000000E-01 \r\nY  5.0000000000E-01 \r\n"
              "Z  0.0000000000E+00 \r\n");
    // The rotated files keep the factor labels of .uev, not those of .rev.
    EXPECT_EQ(testsupport::ReadFile(File("rsc")),
              "3 1\r\nFACTOR1 \r\nPARTICIPAN  4.6875000000E-01 \r\nS2  0.0000000000E+00 \r\n"
              "S3 -4.6875000000E-01 \r\n");
    EXPECT_EQ(testsupport::ReadFile(File("rwt")),
              "3 1\r\nFACTOR1 \r\nX  1.5625000000E-01 \r\nY  3.1250000000E-01 \r\n"
              "Z  0.0000000000E+00 \r\n");
}

TEST_F(ScoringStageTest, StageScreenShowsTheWindowAndTheUnrotatedMessage) {
    UseSettings("");
    WriteExactSolution();
    Run();
    // Read after the stage has ended, so the message must still stand on the final screen, 25
    // characters wide from offset 43 of row 15.
    EXPECT_EQ(testsupport::RowText(15).substr(43, 25), "Unrotated Scores Complete");
    testsupport::ExpectGolden("scores/stage", testsupport::DumpScreen());
}

// Under principal components the unrotated scores are standardised and uncorrelated; the
// rotated ones are the unrotated ones turned by the orthogonal rotation T that made .rev.
TEST_F(ScoringStageTest, PrincipalComponentScoresAreStandardisedAndUncorrelated) {
    constexpr int n = 6, m = 3, subjects = 150;
    const Table structure{{0.9, 0.1, 0.0}, {0.8, 0.3, 0.1}, {0.2, 0.9, 0.1},
                          {0.1, 0.7, 0.4}, {0.0, 0.2, 0.8}, {0.3, 0.1, 0.6}};
    std::uint64_t seed = 88172645463325252ULL;
    // Xorshift generator, which needs a seed other than 0 because 0 would stay 0. Dropping 11 of
    // the 64 bits leaves 53, as many as a double holds; dividing by 2 to the 53rd gives [0, 1),
    // and the shift by a half centres it on 0.
    auto uniform = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
    };
    std::vector<std::pair<std::string, std::vector<double>>> records;
    Table x;
    for (int s = 0; s < subjects; ++s) {
        // The factors get different spreads, which helps to keep the roots apart. Values in braces
        // are evaluated from left to right, so the draws fall in a fixed order.
        const double f[m] = {uniform() * 4, uniform() * 3, uniform() * 2};
        std::vector<double> row;
        for (int i = 0; i < n; ++i) {
            // Each variable has its own level (10, 20, up to 60) and its own noise, so the scores
            // come out centred only if the right mean is taken off each one.
            double value = 10.0 * (i + 1) + uniform();
            for (int k = 0; k < m; ++k) value += structure[i][k] * f[k];
            row.push_back(value);
        }
        x.push_back(row);
        records.push_back({"S" + std::to_string(s + 1), row});
    }
    std::vector<double> mean(n, 0), sigma(n, 0);
    for (int i = 0; i < n; ++i) {
        for (const auto& row : x) mean[i] += row[i] / subjects;
        // Divides by the number of subjects, as the correlations below do, which puts ones on
        // their diagonal.
        for (const auto& row : x) sigma[i] += (row[i] - mean[i]) * (row[i] - mean[i]) / subjects;
        sigma[i] = std::sqrt(sigma[i]);
    }
    Table r(n, std::vector<double>(n, 0));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (const auto& row : x) {
                r[i][j] +=
                    (row[i] - mean[i]) * (row[j] - mean[j]) / (sigma[i] * sigma[j]) / subjects;
            }
        }
    }
    const auto [roots, vectors] = testsupport::JacobiEigen(r);
    // The code below takes the first three roots as the largest, in falling order. The gaps also
    // keep each vector well determined, as vectors of nearly equal roots can mix freely.
    ASSERT_GT(roots[0] - roots[1], 0.2);
    ASSERT_GT(roots[1] - roots[2], 0.2);
    ASSERT_GT(roots[2] - roots[3], 0.2);
    Table a(n, std::vector<double>(m));
    for (int i = 0; i < n; ++i) {
        // Scales each unit vector by the square root of its root, so the squares of a column add
        // up to that root. Dividing the column by the root then gives weights whose scores have
        // variance 1.
        for (int k = 0; k < m; ++k) a[i][k] = vectors[i][k] * std::sqrt(roots[k]);
    }
    // Rotation by an angle in the plane of axes p and q, which must differ; the third axis stays
    // as it is.
    auto givens = [](int p, int q, double angle) {
        Table g{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        g[p][p] = g[q][q] = std::cos(angle);
        g[p][q] = -std::sin(angle);
        g[q][p] = std::sin(angle);
        return g;
    };
    // A product of rotations is again orthogonal, and these three planes together mix all the
    // factors.
    const Table t = Multiply(Multiply(givens(0, 1, 0.4), givens(1, 2, -0.7)), givens(0, 2, 1.1));

    UseSettings("");
    const std::vector<std::string> variables = Numbered("V", n), factors = Numbered("FACTOR", m);
    WriteMatrix(settings::ResultFile(settings, "uev"), a, variables, factors);
    // With this .rev the rotated weights reduce to the unrotated ones times t: the columns of a
    // are orthogonal with the roots as squared lengths, so the product of a transposed with a
    // cancels the second division by the roots.
    WriteMatrix(settings::ResultFile(settings, "rev"), Multiply(a, t), variables, factors);
    WriteVector(settings::ResultFile(settings, "uel"), {roots[0], roots[1], roots[2]}, factors);
    WriteVector(settings::ResultFile(settings, "mns"), mean, variables);
    WriteVector(settings::ResultFile(settings, "sig"), sigma, variables);
    WriteRawData(settings::ResultFile(settings, "dat"), variables, records);
    Run();

    const ScoreFile unrotated = ReadScores(File("usc"));
    const ScoreFile rotated = ReadScores(File("rsc"));
    for (const ScoreFile* file : {&unrotated, &rotated}) {
        ASSERT_EQ(file->rows, subjects);
        ASSERT_EQ(file->columns, m);
        for (int k = 0; k < m; ++k) {
            double sum = 0;
            for (const auto& row : file->values) sum += row[k];
            // The inputs were rounded to 11 digits in their files, so the sums can miss 0 and 1
            // slightly; the tolerance leaves room for that.
            EXPECT_NEAR(sum / subjects, 0, 1e-8) << "factor " << k + 1;
            for (int l = 0; l < m; ++l) {
                double product = 0;
                for (const auto& row : file->values) product += row[k] * row[l];
                EXPECT_NEAR(product / subjects, k == l ? 1 : 0, 1e-8)
                    << "factors " << k + 1 << ", " << l + 1;
            }
        }
    }
    // Scores are linear in the weights, so turning the unrotated scores must give the rotated
    // ones, sign and factor order included.
    const Table turned = Multiply(unrotated.values, t);
    for (int s = 0; s < subjects; ++s) {
        for (int k = 0; k < m; ++k) {
            EXPECT_NEAR(rotated.values[s][k], turned[s][k], 1e-8) << "subject " << s + 1;
        }
    }
}

// Image weights: Mod · A · Λ⁻¹, with Mod taken as stored; the .mod header counts are ignored.
TEST_F(ScoringStageTest, ImageWeightsAreModTimesPatternOverRoots) {
    UseSettings("", 'I');
    const Table mod{{0.0, 0.25, -0.5}, {0.5, 0.0, 0.125}, {-0.375, 0.75, 0.0}};
    const Table a{{0.7, -0.2}, {0.6, 0.35}, {0.45, 0.8}};
    const std::vector<double> roots{1.6, 0.55};
    const std::vector<std::string> variables{"X", "Y", "Z"}, factors{"FACTOR1", "FACTOR2"};
    WriteMatrix(settings::ResultFile(settings, "mod"), mod, variables, variables);
    std::string modText = testsupport::ReadFile(File("mod"));
    // Puts "9 9" in place of "3 3" and keeps everything from the first line end on, so a stage
    // that went by these counts would not fit the other files.
    testsupport::WriteFile(File("mod"), "9 9" + modText.substr(modText.find("\r\n")));
    WriteMatrix(settings::ResultFile(settings, "uev"), a, variables, factors);
    WriteMatrix(settings::ResultFile(settings, "rev"), a, variables, factors);
    WriteVector(settings::ResultFile(settings, "uel"), roots, factors);
    WriteVector(settings::ResultFile(settings, "mns"), {0, 0, 0}, variables);
    WriteVector(settings::ResultFile(settings, "sig"), {1, 1, 1}, variables);
    WriteRawData(settings::ResultFile(settings, "dat"), variables, {{"S1", {1, 2, 3}}});
    Run();

    Matrix weights;
    // Three rows fit a Matrix, so the shared reader can be used here; the null pointers stand for
    // the labels, which are not wanted.
    const resultfiles::FileHeader shape = resultfiles::ReadMatrixFile(
        settings::ResultFile(settings, "uwt"), weights, nullptr, nullptr);
    ASSERT_EQ(shape.rows, 3);
    ASSERT_EQ(shape.columns, 2);
    // For X on the first factor: 0 * 0.7 + 0.25 * 0.6 - 0.5 * 0.45 = -0.075, and divided by the
    // root 1.6 that is -0.046875.
    const Table expected = Multiply(mod, a);
    for (int i = 1; i <= 3; ++i) {
        for (int k = 1; k <= 2; ++k) {
            // The expected weights are all below 1 in size, so rounding to 11 digits moves them by
            // at most 5e-12, within the tolerance.
            EXPECT_NEAR(weights(i, k), expected[i - 1][k - 1] / roots[k - 1], 1e-11)
                << i << "," << k;
        }
    }
}

TEST_F(ScoringStageTest, MissingModUnderImageMethodIsFatal) {
    UseSettings("", 'I');
    // This helper writes no .mod, which is the one input that only the image method needs.
    WriteExactSolution();
    EXPECT_EQ(RunStage(), core::kFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(File("usc")));
}

// Any letter but I is principal components, and then .mod is never opened (this one would not
// even read).
TEST_F(ScoringStageTest, MethodOtherThanImageIsScoredAsPrincipalComponents) {
    for (const char method : {'P', 'X'}) {
        SCOPED_TRACE(method);
        UseSettings("", method);
        WriteExactSolution();
        // Written after the settings, because File takes its directory and name from them.
        testsupport::WriteFile(File("mod"), "3 3\r\nnot a number\r\n");
        Run();
        EXPECT_EQ(testsupport::ReadFile(File("uwt")),
                  "3 1\r\nFACTOR1 \r\nX  2.5000000000E-01 \r\nY  5.0000000000E-01 \r\n"
                  "Z  0.0000000000E+00 \r\n");
    }
}

// The scratch files lie in the data directory (the working directory for an empty path) and
// are gone after the stage, also when it fails: a directory in the way of "temp.r" stops the
// stage after "temp.w" is complete, and "temp.w" goes all the same.
TEST_F(ScoringStageTest, ScratchFilesLieInTheDataDirectoryAndAreErased) {
    for (const std::string path : {"", "SUB\\"}) {
        SCOPED_TRACE(path);
        const std::filesystem::path directory = path.empty() ? dir : dir / "SUB";
        std::filesystem::create_directories(directory);
        UseSettings(path);
        WriteExactSolution();
        Run();
        EXPECT_TRUE(std::filesystem::exists(File("rsc")));
        EXPECT_FALSE(std::filesystem::exists(directory / "temp.w"));
        EXPECT_FALSE(std::filesystem::exists(directory / "temp.r"));
        // For the subdirectory case this adds that no scratch file is left in the working
        // directory either.
        EXPECT_FALSE(std::filesystem::exists(dir / "temp.w"));

        std::filesystem::create_directory(directory / "temp.r");
        // The first run left a complete .usc; the failing run must leave it unchanged, not replace
        // or shorten it.
        const std::string uscBefore = testsupport::ReadFile(File("usc"));
        EXPECT_EQ(RunStage(), core::kFileAccessDenied);
        std::filesystem::remove(directory / "temp.r");
        EXPECT_FALSE(std::filesystem::exists(directory / "temp.w"));
        EXPECT_EQ(testsupport::ReadFile(File("usc")), uscBefore);
    }
}

// Each case spoils one file so that it no longer belongs with .uev; the run is refused before
// anything is written, and the settings are left alone.
TEST_F(ScoringStageTest, FilesThatDoNotBelongTogetherAreRefused) {
    // The spoilers are plain function pointers, so the lambdas cannot capture anything and get the
    // settings as an argument instead.
    struct Case {
        const char* what;
        void (*spoil)(const settings::AnalysisSettings&);
    };
    // Each spoiled file agrees with its own header, so it can be read without error. The mismatch
    // shows only when its counts are held against the three variables and one factor of .uev.
    const Case cases[] = {
        {"raw data with another variable count",
         [](const settings::AnalysisSettings& s) {
             WriteRawData(settings::ResultFile(s, "dat"), {"X", "Y", "Z", "W"},
                          {{"S1", {1, 2, 3, 4}}});
         }},
        {".rev with another factor count",
         [](const settings::AnalysisSettings& s) {
             WriteMatrix(settings::ResultFile(s, "rev"), {{1, 0}, {0, 1}, {0, 0}}, {"X", "Y", "Z"},
                         {"FACTOR1", "FACTOR2"});
         }},
        {".rev with another variable count",
         [](const settings::AnalysisSettings& s) {
             WriteMatrix(settings::ResultFile(s, "rev"), {{1}, {0}}, {"X", "Y"}, {"FACTOR1"});
         }},
        {".uel with another count",
         [](const settings::AnalysisSettings& s) {
             WriteVector(settings::ResultFile(s, "uel"), {2, 1}, {"FACTOR1", "FACTOR2"});
         }},
        {".mns with another count",
         [](const settings::AnalysisSettings& s) {
             WriteVector(settings::ResultFile(s, "mns"), {1, 2}, {"X", "Y"});
         }},
        {".sig with another count",
         [](const settings::AnalysisSettings& s) {
             WriteVector(settings::ResultFile(s, "sig"), {1, 2, 3, 4}, {"X", "Y", "Z", "W"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseSettings("");
        // Writes the whole set afresh, which also repairs the file spoiled by the case before; the
        // spoiler must therefore come after it.
        WriteExactSolution();
        c.spoil(settings);
        for (const char* extension : {"usc", "uwt", "rsc", "rwt"}) {
            // Old outputs with known contents show that a refused run neither replaces nor deletes
            // them.
            testsupport::WriteFile(File(extension), std::string("old ") + extension + "\r\n");
        }
        const std::string settingsBefore = testsupport::ReadFile("hsekeep.dat");
        // The return key dismisses the message. Without a key waiting, the run would end with an
        // error number, as in the test for data without subjects, and Run would fail.
        testsupport::UseKeys("\r");
        Run();
        EXPECT_NE(testsupport::ScreenText().find("YOU MUST RUN THE ANALYSES IN ORDER"),
                  std::string::npos);
        for (const char* extension : {"usc", "uwt", "rsc", "rwt"}) {
            EXPECT_EQ(testsupport::ReadFile(File(extension)),
                      std::string("old ") + extension + "\r\n");
        }
        EXPECT_EQ(testsupport::ReadFile("hsekeep.dat"), settingsBefore);
    }
}

TEST_F(ScoringStageTest, RawDataWithoutSubjectsIsRefusedAsWhenItIsChosen) {
    UseSettings("");
    WriteExactSolution();
    // The variable count still matches .uev, so the subject count of 0 is the only thing wrong.
    testsupport::WriteFile(File("dat"), "0 3\r\nX Y Z\r\n");
    testsupport::WriteFile(File("usc"), "old usc\r\n");
    // No key: the run ends while the box is still up, after the file name was reset.
    EXPECT_EQ(RunStage(), core::kUserBreak);
    EXPECT_NE(testsupport::ScreenText().find("NO SUBJECTS IN RAW DATA FILE"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(File("usc")), "old usc\r\n");
    // Here the saved file name is cleared, unlike in the mismatch cases above, where the settings
    // file must stay the same byte for byte.
    EXPECT_EQ(settings::LoadSettings().fileName, "");
}

// With weight 1, mean 0 and standard deviation 1 every score is the raw value itself, so the
// score file must show exactly the shared value field of it: ties at the twelfth digit, carries
// out of the first digit, the edges of the two-digit exponent, subnormals and spread-out
// magnitudes.
TEST_F(ScoringStageTest, ScoreFieldsMatchTheSharedValueField) {
    // The first two values lie exactly halfway between two 11-digit numbers, one after an even
    // digit and one after an odd one, which tells apart the ways of rounding a half.
    // 9.999999999951 must carry to 1.0000000000E+01, while 9.99999999994e99 must stay just below a
    // carry that its exponent could not hold.
    std::vector<double> values{12345678900.5,
                               12345678901.5,
                               -12345678900.5,
                               9.999999999951,
                               9.99999999995,
                               1.00000000005,
                               0.25,
                               -0.25,
                               1e-99,
                               9.99999999994e99,
                               -9.99999999994e99,
                               1e-100,
                               5e-324,
                               2.2250738585072014e-308,
                               0.1,
                               1.0 / 3};
    std::uint64_t seed = 1234567;
    for (int i = 0; i < 2000; ++i) {
        // Unsigned arithmetic wraps at 64 bits by rule, so the sequence is the same everywhere.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double mantissa = static_cast<double>(seed >> 11) / 9007199254740992.0;
        // Gives exponents from -30 to 29; together with a mantissa below 1 the size stays under
        // 1e29.
        const int exponent = static_cast<int>((seed >> 3) % 60) - 30;
        values.push_back((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
    }
    UseSettings("");
    WriteMatrix(settings::ResultFile(settings, "uev"), {{1}}, {"X"}, {"FACTOR1"});
    WriteMatrix(settings::ResultFile(settings, "rev"), {{1}}, {"X"}, {"FACTOR1"});
    WriteVector(settings::ResultFile(settings, "uel"), {1}, {"FACTOR1"});
    WriteVector(settings::ResultFile(settings, "mns"), {0}, {"X"});
    WriteVector(settings::ResultFile(settings, "sig"), {1}, {"X"});
    std::vector<std::pair<std::string, std::vector<double>>> records;
    // All subjects share one name, so rows can be matched to values only by their order, which the
    // stage must keep.
    for (double v : values) records.push_back({"S", {v}});
    WriteRawData(settings::ResultFile(settings, "dat"), {"X"}, records);
    Run();
    const std::vector<std::string> lines = Lines(testsupport::ReadFile(File("usc")));
    // The two extra lines are the counts and the factor label.
    ASSERT_EQ(lines.size(), values.size() + 2);
    for (std::size_t s = 0; s < values.size(); ++s) {
        EXPECT_EQ(lines[s + 2], "S " + core::FormatValueField(values[s]) + " ")
            << "value " << values[s];
    }
}

// More subjects than a 16-bit count holds, in a file larger than one input buffer, so that
// values also straddle a buffer boundary.
TEST_F(ScoringStageTest, EverySubjectIsScoredBeyondSixteenBitCounts) {
    constexpr int subjects = 40000;
    UseSettings("");
    WriteMatrix(settings::ResultFile(settings, "uev"), {{1}}, {"X"}, {"FACTOR1"});
    WriteMatrix(settings::ResultFile(settings, "rev"), {{1}}, {"X"}, {"FACTOR1"});
    WriteVector(settings::ResultFile(settings, "uel"), {1}, {"FACTOR1"});
    WriteVector(settings::ResultFile(settings, "mns"), {0}, {"X"});
    WriteVector(settings::ResultFile(settings, "sig"), {1}, {"X"});
    std::string raw = std::to_string(subjects) + " 1\r\nX \r\n";
    for (int s = 1; s <= subjects; ++s) {
        // The extra blanks and trailing zeros change no value but bring a line to about 27
        // characters, so 40000 of them pass the 1048576 bytes checked below.
        raw += "S" + std::to_string(s) + "      " + std::to_string(s) + ".25000000\r\n";
    }
    ASSERT_GT(raw.size(), 1u << 20);
    testsupport::WriteFile(File("dat"), raw);
    Run();
    const ScoreFile scored = ReadScores(File("rsc"));
    ASSERT_EQ(scored.rows, subjects);
    ASSERT_EQ(scored.values.size(), static_cast<std::size_t>(subjects));
    EXPECT_EQ(scored.rowLabels.back(), "S40000");
    for (int s = 1; s <= subjects; ++s) {
        // Exact comparison is possible: 40000.25 needs only 7 of the 11 digits in the file, and a
        // quarter has an exact binary form.
        ASSERT_EQ(scored.values[s - 1][0], s + 0.25) << "subject " << s;
    }
}

// With mean 0, standard deviation 1 and the identity as weights, the scores are the subject's raw
// values, which must be the very doubles the shared number reader gives for each token (as the
// value field writes them).
TEST_F(ScoringStageTest, RawValuesConvertExactlyAsTheSharedReaderDoes) {
    const std::vector<std::string> tokens{"170",
                                          "-65.5",
                                          "+3.25",
                                          "0.1",
                                          "0.3",
                                          "-0",
                                          "00012.5000",
                                          "9007199254740992",
                                          "9007199254740993",
                                          "123456789012345.678",
                                          "1.2345678901234567890",
                                          "0.0000000000000000000001",
                                          "0.00000000000000000000001",
                                          "1e5",
                                          "-2.5E-3",
                                          "99999999999999999999",
                                          "4.35",
                                          "1234567.891"};
    const int n = static_cast<int>(tokens.size());
    std::string values;
    for (const std::string& token : tokens) values += "\t" + token;
    std::string labels;
    for (int i = 1; i <= n; ++i) labels += "V" + std::to_string(i) + " ";
    // The text ends right after the last token, without a line end, so that number has to be
    // finished by the end of the file. The same token string goes into the reference file below,
    // so both readers meet the same characters, tabs included.
    testsupport::WriteFile("T.dat",
                           "1 " + std::to_string(n) + "\r\n" + labels + "\r\nS1 " + values);
    testsupport::WriteFile("tokens.txt", values);

    Matrix weights;
    Vector means, sigmas;
    std::vector<std::string> factorNames;
    for (int i = 1; i <= n; ++i) {
        sigmas(i) = 1;
        // One factor for each variable, with weight 1 on its own variable and 0 elsewhere, so
        // column i of the score row is raw value i. The means keep the zeros of a new Vector.
        weights(i, i) = 1;
        factorNames.push_back("F" + std::to_string(i));
    }
    const std::string path, name = "T";
    const core::LabelList variableLabels = Labels(factorNames);
    const core::LabelList factorLabels = Labels(factorNames);
    const scores::ScoringInputs inputs{path,   name,           n,           n, weights, means,
                                       sigmas, variableLabels, factorLabels};
    core::Progress silent;
    resultfiles::ResultGroup group({"T.usc"});
    scores::WriteScoreFile(group, inputs, scores::Solution::Unrotated, silent);
    // The group is committed before the file is read back by its name.
    group.Commit();

    Matrix written;
    resultfiles::ReadMatrixFile("T.usc", written, nullptr, nullptr);
    resultfiles::InputFile reference("tokens.txt");
    for (int i = 1; i <= n; ++i) {
        const double expected = resultfiles::ReadReal(reference);
        const std::string field = core::FormatValueField(expected);
        // The score went through an 11-digit field, so the expected value takes the same way: it
        // is formatted, loses the blank that stands for a plus sign, and is parsed again.
        // Comparing with the unrounded number would fail for tokens with more digits, such as
        // 123456789012345.678.
        EXPECT_EQ(written(1, i), core::ParseReal(field.substr(field.front() == ' ' ? 1 : 0)))
            << tokens[static_cast<std::size_t>(i - 1)];
    }
}

}  // namespace
