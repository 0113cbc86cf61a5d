// `korvant efa` end to end: the result folder read back, the matrix route giving the same
// solution as the data, each refusal with its status and nothing written, a failed write
// leaving the old folder whole, pairwise deletion of a table with holes, bootstrap intervals
// that depend on the seed and on nothing else, the same folder at every thread count, and no
// thread started when the setting allows one.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/clitest.h"
#include "tests/cli/hs9oblimin.h"

namespace {

using clitest::Files;
using clitest::Korvant;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

// A CSV file without quoted fields, split into its rows and fields.
Rows Csv(const std::string& text) {
    Rows rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
        // getline reports no field after a final comma, so "a,b," would give two fields; the
        // third, empty one is added here. The test for an empty line comes first because back()
        // needs at least one character; such a line becomes a row without fields.
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// Row 0 is the header and column 0 the label in the files read here, so numbers start at (1, 1).
// An index outside the table or a field such as "NA" throws, which fails the test instead of
// comparing a made-up number.
double Value(const Rows& rows, std::size_t row, std::size_t column) {
    return std::stod(rows.at(row).at(column));
}

// Each test works on its own copy of the sample under the bare name HS9.dat. That name matters:
// messages begin with it, and a run without --out writes to HS9-efa.
class EfaTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        // The base class goes first, because the copy below is made to a relative path.
        TempDirTest::SetUp();
        fs::copy_file(clitest::kExamples + "HS9.dat", "HS9.dat");
    }
};

TEST_F(EfaTest, WritesTheWholeFolderThatReadsBack) {
    const clitest::Outcome run = Korvant("efa HS9.dat --factors 3 --rotate varimax");
    ASSERT_EQ(run.status, 0) << run.err;
    // Every word of the run goes to standard error; standard output stays empty.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("korvant efa: HS9.dat: 3 factors: as asked"), std::string::npos)
        << run.err;
    const std::map<std::string, std::string> files = Files("HS9-efa");
    std::vector<std::string> names;
    for (const auto& [name, text] : files) names.push_back(name);
    // The map hands out its names in sorted order, so the expected list is alphabetical. Comparing
    // the whole list also catches a file too many, such as one left over from writing.
    EXPECT_EQ(names,
              (std::vector<std::string>{"communalities.csv", "correlations.csv", "fit.csv",
                                        "loadings.csv", "phi.csv", "residuals.csv", "scores.csv",
                                        "structure.csv", "summary.json", "variance.csv"}));
    const Rows loadings = Csv(files.at("loadings.csv"));
    // The header and nine variables.
    ASSERT_EQ(loadings.size(), 10u);
    EXPECT_EQ(loadings[0], (std::vector<std::string>{"variable", "F1", "F2", "F3"}));
    EXPECT_EQ(loadings[1][0], "X1");  // the raw data reader upper-cases labels
    // An orthogonal rotation: the communalities are the rows' sums of squares, phi the identity.
    const Rows communalities = Csv(files.at("communalities.csv"));
    EXPECT_EQ(communalities[0],
              (std::vector<std::string>{"variable", "communality", "uniqueness"}));
    for (std::size_t i = 1; i < loadings.size(); ++i) {
        double squares = 0;
        for (std::size_t k = 1; k <= 3; ++k)
            squares += Value(loadings, i, k) * Value(loadings, i, k);
        // The sum of squares is formed again from the printed loadings, so this closeness also
        // needs the files to carry nearly all digits of a double. With correlated factors the
        // plain sum would not be the communality, which is why the test asks for varimax.
        EXPECT_NEAR(squares, Value(communalities, i, 1), 1e-12) << i;
        EXPECT_NEAR(Value(communalities, i, 1) + Value(communalities, i, 2), 1, 1e-15) << i;
    }
    const Rows phi = Csv(files.at("phi.csv"));
    // Compared as text: an orthogonal rotation must write exact ones and zeros, not a product that
    // comes out as 0.9999999999999999.
    EXPECT_EQ(phi[1], (std::vector<std::string>{"F1", "1", "0", "0"}));
    std::vector<std::string> statistics;
    // The header row is not skipped, so its own first cell, "statistic", leads the expected list.
    // The order is part of the check, as other tests read this file by row number.
    for (const auto& row : Csv(files.at("fit.csv"))) statistics.push_back(row[0]);
    EXPECT_EQ(statistics,
              (std::vector<std::string>{"statistic", "chisq", "df", "p", "rmsea", "rmsea_lower",
                                        "rmsea_upper", "tli", "bic", "rmsr", "objective"}));
    // Row 2 is df, after the header and chisq: (36 - 12) / 2 = 12.
    EXPECT_EQ(Value(Csv(files.at("fit.csv")), 2, 1), 12);  // ((9 - 3)^2 - 9 - 3) / 2
    const Rows scores = Csv(files.at("scores.csv"));
    // The header and 301 subjects, the same count that the matrix test passes as --n.
    EXPECT_EQ(scores.size(), 302u);
    EXPECT_EQ(scores[1][0], "S1");
    const Rows variance = Csv(files.at("variance.csv"));
    EXPECT_EQ(variance[0],
              (std::vector<std::string>{"factor", "ss_loadings", "proportion", "cumulative"}));
    const std::string& summary = files.at("summary.json");
    // The words are looked for as literal text, so the space after each colon belongs to what is
    // checked. The run named only the rotation; normalization and regression scores are defaults.
    for (const char* words :
         {"\"version\": \"2.5\"", "\"rotation\": \"varimax\"", "\"kaiser_normalization\": true",
          "\"converged\": true", "\"scores\": \"regression\""}) {
        EXPECT_NE(summary.find(words), std::string::npos) << words;
    }
}

// The whole analysis against psych on the sample: pattern, factor correlations, fit and the
// first subjects' scores, as the files give them.
TEST_F(EfaTest, TheDefaultAnalysisAgreesWithPsych) {
    // Kaiser normalization is on unless refused, and the reference values are compared with a
    // solution made without it.
    const clitest::Outcome run = Korvant("efa HS9.dat --factors 3 --no-normalize");
    ASSERT_EQ(run.status, 0) << run.err;
    const double tolerance = 1e-4;
    const Rows pattern = Csv(ReadFile("HS9-efa/loadings.csv"));
    const Rows phi = Csv(ReadFile("HS9-efa/phi.csv"));
    const Rows scores = Csv(ReadFile("HS9-efa/scores.csv"));
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 9; ++i) {
            // The + 1 on each index steps over the header row and the label column. Factors are
            // compared by position and with their signs, without any matching, so a change that
            // reorders or reflects factors fails here even if the solution is equivalent.
            EXPECT_NEAR(Value(pattern, i + 1, k + 1), efa_test::kHs9ObliminPattern(i, k),
                        tolerance);
        }
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(Value(phi, j + 1, k + 1), efa_test::kHs9ObliminPhi(j, k), tolerance);
        }
        for (int s = 0; s < 5; ++s) {
            EXPECT_NEAR(Value(scores, s + 1, k + 1), efa_test::kHs9ObliminScores(s, k), tolerance);
        }
    }
    const Rows fit = Csv(ReadFile("HS9-efa/fit.csv"));
    // chisq, df, p; bic, rmsr (rows 1-3, 8-9 of the file; the fixture's 0-2, 7-8). RMSEA and TLI
    // are formed from the same chi-square by the textbook formulas, which psych varies.
    for (const auto& [row, reference] : {std::pair{1, 0}, {2, 1}, {3, 2}, {8, 7}, {9, 8}}) {
        // The tolerance is absolute for references up to 1 in size and relative above that: a
        // reference of 50 would allow 0.005, one of 0.03 still only 0.0001. A single absolute
        // limit would be too strict for the large statistics or too loose for the small ones.
        EXPECT_NEAR(Value(fit, row, 1), efa_test::kHs9ObliminFit(reference, 0),
                    tolerance * std::max(1.0, std::fabs(efa_test::kHs9ObliminFit(reference, 0))))
            << fit[row][0];
    }
}

TEST_F(EfaTest, SaysHowManyFactorsParallelAnalysisChoseAndWhy) {
    // Without --factors the number comes from parallel analysis, and the note on standard error
    // has to give the reason, not just the number.
    const clitest::Outcome run = Korvant("efa HS9.dat --out here");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("exceed the 95th percentile"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("reduced matrix"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists("here/loadings.csv"));
}

// The printed correlations are the doubles analysed, so the matrix route gives the same bytes.
TEST_F(EfaTest, AMatrixOfTheDataGivesTheSameSolution) {
    ASSERT_EQ(Korvant("efa HS9.dat --factors 3 --out data").status, 0);
    // The file goes back in untouched, so what the program writes as correlations.csv must also be
    // what --matrix reads, labels included.
    fs::copy_file("data/correlations.csv", "r.csv");
    // The subject count cannot be read from a matrix. It has to equal that of the data, since the
    // chi-square and the BIC in fit.csv depend on it.
    const clitest::Outcome run = Korvant("efa --matrix r.csv --n 301 --factors 3 --out matrix");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"loadings.csv", "phi.csv", "communalities.csv", "fit.csv"}) {
        EXPECT_EQ(ReadFile(std::string("matrix/") + name), ReadFile(std::string("data/") + name))
            << name;
    }
    // Scores need the subjects' own values, which a correlation matrix does not hold.
    EXPECT_FALSE(fs::exists("matrix/scores.csv"));
}

TEST_F(EfaTest, RefusesWithItsStatusAndWritesNothing) {
    // Column c is a + b in every row (1 + 2 = 3, 3 + 5 = 8, 5 + 2 = 7), so the three variables are
    // linearly dependent and their correlation matrix has no inverse.
    WriteFile("singular.csv", "a,b,c\n1,2,3\n2,1,3\n3,5,8\n4,4,8\n5,2,7\n");
    WriteFile("text.csv", ",a,b\na,1,high\nb,0.5,1\n");
    // A plain file standing where a result folder is asked for, so that making the folder fails.
    WriteFile("afile", "");
    // Only files are read, and nothing waits for a writer: a pipe is refused at once.
    ASSERT_EQ(::mkfifo("fifo.csv", 0600), 0);
    // Opening a pipe to read normally blocks until something opens it to write. Nobody does here,
    // so a program that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo("fifo.dat", 0600), 0);
    fs::create_directory("folder.csv");
    struct Case {
        const char* arguments;
        int status;
        const char* words;
    };
    // Statuses go by cause: 64 for the options, 65 for the content of the data, 66 for an input
    // that cannot be read as a file, 73 for output that cannot be made. The limit of 5 factors for
    // 9 variables comes from the degrees of freedom: five leave ((9 - 5)^2 - 9 - 5) / 2 = 1, six
    // would leave (9 - 15) / 2 = -3.
    const std::vector<Case> cases = {
        {"efa singular.csv --factors 1 --out out", 65,
         "singular.csv: the correlation matrix is singular"},
        {"efa HS9.dat --factors 6 --out out", 65,
         "6 factors of 9 variables are more than the model identifies (at most 5)"},
        {"efa --matrix text.csv --n 50 --factors 1 --out out", 65, "holds \"high\", not a number"},
        {"efa absent.csv --out out", 66, "absent.csv: no such file"},
        {"efa fifo.csv --out out", 66,
         "korvant efa: fifo.csv: not a file (a folder, pipe or device)"},
        {"efa fifo.dat --out out", 66,
         "korvant efa: fifo.dat: not a file (a folder, pipe or device)"},
        {"efa folder.csv --out out", 66, "korvant efa: folder.csv: not a file"},
        {"efa --matrix fifo.csv --n 50 --out out", 66, "read again from its start"},
        {"efa /dev/stdin --out out", 66, "save it to a file first"},
        {"efa HS9.dat --factors many --out out", 64, "--factors takes"},
        {"efa HS9.dat --rotate sideways --out out", 64, "sideways"},
        {"efa --matrix text.csv --out out", 64, "--matrix needs --n N"},
        {"efa HS9.dat --factors 2 --out afile", 73, "HS9.dat: cannot make the folder afile"},
        {"efa HS9.dat --factors 2 --bootstrap 1 --out out", 64, "--bootstrap"},
    };
    for (const Case& c : cases) {
        const clitest::Outcome run = Korvant(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        // Looked at after each case, so the first message to appear names the arguments that left
        // the folder behind.
        EXPECT_FALSE(fs::exists("out")) << c.arguments;
    }
}

// A Heywood case is a warning: the solution is written, the variable named, the exit status 0.
TEST_F(EfaTest, AHeywoodCaseIsNamedAndTheSolutionKept) {
    // One factor: the loading of a would be sqrt(0.8 * 0.8 / 0.5) > 1.
    WriteFile("heywood.csv", ",a,b,c\na,1,0.8,0.8\nb,0.8,1,0.5\nc,0.8,0.5,1\n");
    // The exact one-factor solution gives a the communality 0.64 / 0.5 = 1.28, above the 1 that a
    // standardized variable has in all. Each extraction method has to report this itself. All four
    // write to the same folder h, so the later ones also replace existing results.
    for (const char* method : {"minres", "uls", "pa", "ml"}) {
        const clitest::Outcome run = Korvant(std::string("efa --matrix heywood.csv --n 200 ") +
                                             "--factors 1 --out h --extract " + method);
        EXPECT_EQ(run.status, 0) << method << run.err;
        // The text stops before the value, so the test does not depend on the communality a method
        // ends with.
        EXPECT_NE(run.err.find("korvant efa: heywood.csv: warning: Heywood case: the communality "
                               "of \"a\" is "),
                  std::string::npos)
            << method << run.err;
        EXPECT_NE(ReadFile("h/summary.json").find("\"heywood\": [\"a\"]"), std::string::npos)
            << method;
        EXPECT_TRUE(std::filesystem::exists("h/loadings.csv"));
    }
}

TEST_F(EfaTest, AFailedWriteLeavesTheEarlierResultsWhole) {
    ASSERT_EQ(Korvant("efa HS9.dat --factors 2").status, 0);
    const std::map<std::string, std::string> before = Files("HS9-efa");
    // The folder nowhere does not exist, so the page cannot be created. The run asks for 3 factors
    // where the earlier one had 2: had any result been replaced before the failure, the comparison
    // of names and contents below would show it.
    const clitest::Outcome run = Korvant("efa HS9.dat --factors 3 -o nowhere/page.html");
    EXPECT_EQ(run.status, 73) << run.err;
    EXPECT_NE(run.err.find("korvant efa: HS9.dat: cannot create nowhere/page.html"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Files("HS9-efa"), before);
}

// The first 40 subjects of the sample with a few cells left blank.
std::string TableWithHoles() {
    std::istringstream raw(ReadFile("HS9.dat"));
    std::string line;
    // Two lines are read and dropped, here and after the new header is set, before the subjects
    // begin.
    std::getline(raw, line);
    std::string table = "id,x1,x2,x3,x4,x5,x6\n";
    std::getline(raw, line);
    // Takes up to 120 subjects; the counts in the test that reads this table rest on that number.
    for (int s = 0; s < 120 && std::getline(raw, line); ++s) {
        std::istringstream fields(line);
        std::string field;
        fields >> field;
        table += field;
        for (int j = 0; j < 6; ++j) {
            // The field is read even when its cell will be blank, or the later columns would shift
            // by one.
            fields >> field;
            // Blank where 7s + j is a multiple of 23: s = 0 loses x1 (j = 0), s = 3 loses x3 (21 +
            // 2 = 23), s = 1 and s = 2 lose nothing. As j runs over only six values, a row has at
            // most one hole.
            table += "," + ((s * 7 + j) % 23 == 0 ? std::string() : field);
        }
        table += "\n";
    }
    return table;
}

TEST_F(EfaTest, PairwiseDeletionKeepsThePairCountsAndScoresTheCompleteSubjects) {
    WriteFile("holes.csv", TableWithHoles());
    // Holes are not dropped silently: without --missing the run is refused, and the message names
    // the choices.
    const clitest::Outcome refused = Korvant("efa holes.csv --id id --factors 2");
    EXPECT_EQ(refused.status, 65) << refused.err;
    EXPECT_NE(refused.err.find("--missing listwise or pairwise"), std::string::npos) << refused.err;

    const clitest::Outcome run = Korvant("efa holes.csv --id id --factors 2 --missing pairwise");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the fit statistics take N = "), std::string::npos) << run.err;
    const Rows pairs = Csv(ReadFile("holes-efa/pairs.csv"));
    // The header and one row for each of the six variables.
    ASSERT_EQ(pairs.size(), 7u);
    int smallest = 120;
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        for (std::size_t j = 1; j < pairs[i].size(); ++j)
            smallest = std::min(smallest, std::stoi(pairs[i][j]));
    }
    // x1 and x3 have six holes each, in different rows, so 120 - 12 = 108 subjects hold both, the
    // smallest count of a pair. The limits only ask that deletion took place and went pair by
    // pair.
    EXPECT_LT(smallest, 120);
    EXPECT_GT(smallest, 100);
    const std::string summary = ReadFile("holes-efa/summary.json");
    EXPECT_NE(summary.find("\"pair_counts\""), std::string::npos);
    // The pairs differ in their counts, but the fit statistics need a single N; the summary must
    // say which one was taken.
    EXPECT_NE(summary.find("the harmonic mean of the pair counts"), std::string::npos);
    const Rows scores = Csv(ReadFile("holes-efa/scores.csv"));
    // The header and all 120 subjects: one with a hole keeps its row, so rows still line up with
    // the input.
    ASSERT_EQ(scores.size(), 121u);
    // Subject 1 (s = 0) lacks x1: no scores.
    EXPECT_EQ(scores[1], (std::vector<std::string>{scores[1][0], "NA", "NA"}));
    // Subject 2 (s = 1) is complete, as 7 + j runs from 7 to 12 and never meets a multiple of 23.
    EXPECT_NE(scores[2][1], "NA");
}

// The correlation kind as asked, or chosen by auto and said; a refusal names the variable.
TEST_F(EfaTest, TheCorrelationKindIsAsAskedOrChosenAndSaid) {
    fs::copy_file(clitest::kExamples + "survey.csv", "survey.csv");
    const std::string items = "efa survey.csv --id id --vars q1,q2,q3,q4,q5 --factors 1 ";
    const clitest::Outcome chosen = Korvant(items + "--cor auto --out auto");
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    // The choice made by auto has to be told together with its reason, not only recorded in the
    // summary.
    EXPECT_NE(chosen.err.find("correlations: polychoric (--cor auto: every variable holds at most "
                              "10 distinct integer values)"),
              std::string::npos)
        << chosen.err;
    EXPECT_NE(ReadFile("auto/summary.json").find("\"kind\": \"polychoric\""), std::string::npos);
    const clitest::Outcome spearman = Korvant(items + "--cor spearman --out spearman");
    ASSERT_EQ(spearman.status, 0) << spearman.err;
    EXPECT_NE(ReadFile("spearman/summary.json").find("\"kind\": \"spearman\""), std::string::npos);
    // Different correlations show that --cor changes the computation and not just the kind named
    // in the summary.
    EXPECT_NE(ReadFile("spearman/correlations.csv"), ReadFile("auto/correlations.csv"));
    // Tetrachoric correlations are for variables with two values; q1 has seven, so the data are
    // refused with 65 before a folder is made.
    const clitest::Outcome refused = Korvant(items + "--cor tetrachoric --out no");
    EXPECT_EQ(refused.status, 65);
    EXPECT_NE(refused.err.find("korvant efa: survey.csv: \"q1\" holds 7 distinct values"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists("no"));
}

// A pair whose table leaves a cell empty (no subject has x without y) has no interior maximum
// of its likelihood: its correlation lies at the bound, and the warning names the pair.
TEST_F(EfaTest, APolychoricPairAtItsBoundIsNamed) {
    std::string table = "x,y,z\n";
    for (int s = 0; s < 60; ++s) {
        const int y = s % 2;
        // x is 1 only where y is 1, and not even there when s is a multiple of 3: s = 1 gives x =
        // 1, s = 3 gives x = 0. The cell x = 1, y = 0 therefore stays empty.
        const int x = y == 1 && s % 3 != 0 ? 1 : 0;
        // z follows y for two subjects and the opposite of x for the next two. This fills all four
        // cells of z with x and of z with y (s = 0, 1, 2 and 7 already do), so x and y remain the
        // one pair at the bound and the warning counts 1.
        const int z = (s / 2) % 2 == 0 ? y : 1 - x;
        table += std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "\n";
    }
    WriteFile("bound.csv", table);
    const clitest::Outcome run =
        Korvant("efa bound.csv --cor tetrachoric --factors 1 --rotate none --out bound");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: 1 polychoric pair reached no maximum of the likelihood "
                           "inside (-1, 1) (\"y\" and \"x\")"),
              std::string::npos)
        << run.err;
    // The warning is also kept with the results, for whoever reads the folder without having seen
    // standard error.
    EXPECT_NE(ReadFile("bound/summary.json").find("1 polychoric pair reached no maximum"),
              std::string::npos);
}

TEST_F(EfaTest, TheSameSeedGivesTheSameBytesAtAnyThreadCount) {
    const std::string analysis = "efa HS9.dat --factors 3 --bootstrap 40 ";
    ASSERT_EQ(Korvant(analysis + "--seed 7 --out one", ".", "KORVANT_THREADS=1").status, 0);
    ASSERT_EQ(Korvant(analysis + "--seed 7 --out four", ".", "KORVANT_THREADS=4").status, 0);
    ASSERT_EQ(Korvant(analysis + "--seed 8 --out other", ".", "KORVANT_THREADS=4").status, 0);
    for (const char* name : {"bootstrap.csv", "bootstrap-phi.csv", "summary.json"}) {
        // summary.json is compared too, so neither the thread count nor the folder's name may be
        // written into it.
        EXPECT_EQ(ReadFile(std::string("one/") + name), ReadFile(std::string("four/") + name))
            << name;
        // The other seed must change all three files; without this, a bootstrap that ignored
        // --seed would pass.
        EXPECT_NE(ReadFile(std::string("one/") + name), ReadFile(std::string("other/") + name))
            << name;
    }
    const Rows intervals = Csv(ReadFile("one/bootstrap.csv"));
    EXPECT_EQ(intervals[0],
              (std::vector<std::string>{"variable", "factor", "estimate", "se", "lower", "upper"}));
    // One row for each variable and factor, 27 in all, after the header.
    ASSERT_EQ(intervals.size(), 1u + 9 * 3);
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        // Column 4 is the lower bound, 5 the upper, 3 the standard error. A standard error of 0
        // would mean that the resamples did not vary.
        EXPECT_LE(Value(intervals, i, 4), Value(intervals, i, 5)) << i;
        EXPECT_GT(Value(intervals, i, 3), 0) << i;
    }
    // A run without the bootstrap leaves no intervals of an earlier one behind.
    ASSERT_EQ(Korvant("efa HS9.dat --factors 3 --out one").status, 0);
    // The folder is replaced as a whole and not written over file by file; otherwise the intervals
    // would stand beside loadings of another run.
    EXPECT_FALSE(fs::exists("one/bootstrap.csv"));
    EXPECT_FALSE(fs::exists("one/bootstrap-phi.csv"));
}

// Every part that runs on threads (the parallel analysis's replications, geomin's starts, the
// resamples) writes the same folder on one thread as on several.
TEST_F(EfaTest, EveryThreadedPartWritesTheSameFolderAtAnyThreadCount) {
    // The first two leave out --factors and so include parallel analysis; the other two fix the
    // number and use random starts or resamples.
    const std::vector<std::string> analyses = {
        "efa HS9.dat",
        "efa HS9.dat --extract pca --rotate varimax",
        "efa HS9.dat --factors 3 --rotate geominQ --starts 24",
        "efa HS9.dat --factors 2 --rotate geominT --starts 3 --bootstrap 30",
    };
    for (std::size_t a = 0; a < analyses.size(); ++a) {
        SCOPED_TRACE(analyses[a]);
        std::map<std::string, std::string> onOne;
        // The run on one thread has to come first, since it supplies the folder that the others
        // are measured against. Seven threads are more than the 3 starts of the last analysis, so
        // some find no start to work on.
        for (const char* threads : {"1", "2", "7"}) {
            // Each run has a folder of its own, such as run0-1 or run3-7, so no file can come from
            // an earlier run.
            const std::string folder = "run" + std::to_string(a) + "-" + threads;
            const clitest::Outcome run = Korvant(analyses[a] + " --out " + folder, ".",
                                                 std::string("KORVANT_THREADS=") + threads);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::map<std::string, std::string> files = Files(folder);
            if (onOne.empty()) onOne = files;
            EXPECT_EQ(files, onOne) << threads << " threads";
        }
    }
}

// KORVANT_THREADS=1 keeps every part on the program's one thread, watched progress and all;
// a larger setting does start threads (which shows that they are counted).
TEST_F(EfaTest, OneThreadStartsNoOther) {
    // The values are 1 to 4 by a fixed rule with whole-number division: s = 10, j = 2 gives (50 /
    // 7 + 1) % 4 + 1 = 8 % 4 + 1 = 1. Few distinct integers make the table fit for polychoric
    // correlations.
    WriteFile("ordinal.csv", [] {
        std::string table = "a,b,c,d,e\n";
        for (int s = 0; s < 80; ++s) {
            for (int j = 0; j < 5; ++j)
                table += std::to_string((s * (j + 3) / 7 + s % 3) % 4 + 1) + (j < 4 ? "," : "\n");
        }
        return table;
    }());
    const std::string counts = fs::absolute("counts").string();
    // The preloaded library does the counting and writes to the file named here. AddressSanitizer
    // stops a program when another library is loaded ahead of its runtime; the option turns that
    // check off, and a build without the sanitizer ignores it.
    const std::string environment =
        std::string("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=") + KORVANT_FAULTSHIM +
        " KORVANT_COUNT_CALLS=" + counts;
    const std::vector<std::string> analyses = {
        "efa HS9.dat --rotate geominQ --starts 6 --bootstrap 20",
        "efa ordinal.csv --cor polychoric --factors 1 --bootstrap 10",
    };
    for (const std::string& analysis : analyses) {
        SCOPED_TRACE(analysis);
        for (const char* threads : {"1", "3"}) {
            // Removed before each run so that a count from the previous one cannot be read as this
            // one's. Removing an absent file is no error, which covers the first pass.
            fs::remove(counts);
            const clitest::Outcome run =
                Korvant(analysis + " --out out", ".", environment + " KORVANT_THREADS=" + threads);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string told = ReadFile(counts);
            const std::size_t at = told.find("threads ");
            // Has to stop the test here: npos + 8 wraps around to 7, and the next line would read
            // a number from an unrelated place.
            ASSERT_NE(at, std::string::npos) << told;
            // "threads " is 8 characters long, so the number starts at + 8; stol stops at the
            // first character that is not a digit.
            const long started = std::stol(told.substr(at + 8));
            if (std::string(threads) == "1") {
                EXPECT_EQ(started, 0);
            } else {
                EXPECT_GT(started, 0);
            }
        }
    }
}

TEST_F(EfaTest, TheHelpNamesEveryOptionAndTheStatuses) {
    // Help that was asked for is ordinary output: it goes to standard output, with status 0.
    const clitest::Outcome help = Korvant("help efa");
    ASSERT_EQ(help.status, 0);
    for (const char* words :
         {"--matrix", "--missing", "--cor", "--factors", "--extract", "--rotate", "--no-normalize",
          "--scores", "--bootstrap", "--seed", "--out", "-o", "65 data that cannot be analysed"}) {
        // Only the presence of the words is checked, so the layout of the help may change, but the
        // wording for status 65 may not.
        EXPECT_NE(help.out.find(words), std::string::npos) << words;
    }
}

}  // namespace
