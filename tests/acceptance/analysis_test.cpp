// Complete analyses as a user runs them: option 1 with a typed file name, path and method, then
// options 2 to 5, option 6 with one group to the screen and one to the printer, then 9. Driven
// headless through standard input, and again in tmux at 80 x 25, where the result files must
// come out byte for byte the same. Every result file is checked against the raw data by
// independent computations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/harness.h"
#include "tests/support/jacobi.h"
#include "tests/support/testenv.h"

namespace {

using namespace acceptance;

// One key step of the session; the terminal run waits for its text or file before going on.
struct Step {
    std::string keys;
    std::string waitText;  // on the screen after the keys
    std::string waitFile;  // exists after the keys
    std::string golden;    // screen to compare once waitText shows
};

struct AnalysisCase {
    const char* name;
    bool sample;             // the shipped HS9 data, else generated data
    char method;             // 'P' or 'I'
    std::string conditions;  // keys inside the factor conditions dialog, ending in 3 Enter
    int factors;             // factors the conditions give
    double eigenTolerance;
    double loadingTolerance;
    double scoreTolerance;  // mean 0 and variance 1 of principal component scores
};

std::ostream& operator<<(std::ostream& out, const AnalysisCase& c) {
    return out << c.name;
}

// Three orthogonal factors whose roots stand about twice apart (roughly 8.3, 4.2 and 2.3, the
// unique variances well below), so that 25 power iterations settle to about 1e-7.
std::vector<std::vector<double>> GeneratedLoadings() {
    std::vector<std::vector<double>> loadings;
    for (int v = 0; v < 20; ++v) {
        std::vector<double> row(3, 0.0);
        if (v < 10) {
            row[0] = 0.86 + 0.008 * v;
        } else if (v < 16) {
            row[1] = 0.76 + 0.015 * (v - 10);
        } else {
            row[2] = 0.6 + 0.03 * (v - 16);
        }
        loadings.push_back(row);
    }
    return loadings;
}

constexpr int kGeneratedSubjects = 1000;

std::string BaseName(const AnalysisCase& c) {
    return c.sample ? "HS9" : "GEN";
}

// The raw data in `dir`, as a user would have it: the sample copied, the generated file in
// lower case (the program finds it whatever the case and writes its results in upper case).
void PrepareData(const AnalysisCase& c, const fs::path& dir) {
    if (c.sample) {
        fs::copy_file(SourceDir() / "examples" / "HS9.dat", dir / "HS9.dat");
    } else {
        WriteFactorData(dir / "gen.dat", kGeneratedSubjects, GeneratedLoadings(), 7);
    }
}

fs::path DataFile(const AnalysisCase& c, const fs::path& dir) {
    return dir / (c.sample ? "HS9.dat" : "gen.dat");
}

std::vector<Step> Session(const AnalysisCase& c) {
    const std::string base = BaseName(c);
    const bool image = c.method == 'I';
    const bool golden = c.sample && !image;  // one set of screens is enough
    auto named = [&](const char* screen) { return golden ? std::string(screen) : std::string(); };
    return {
        {"1", "< SELECT AN OPTION >", "", ""},
        {"\r", " File Name? ", "", named("set_parameters")},
        {c.sample ? "hs9\r" : "gen\r", "Data Disk Path? ", "", ""},
        {"c:\r", "(P/I)? ", "", ""},
        {image ? "i\r" : "\r", "Active Data File: " + base, "", named("main_screen")},
        {"2\r", "", base + (image ? ".cov" : ".sig"), ""},
        {"3\r", "< SET FACTOR CONDITIONS >", "", named("factor_conditions")},
        {c.conditions, "< EXTRACTION COMPLETE >", "", named("extraction_complete")},
        {"\r", "", base + ".uet", ""},
        {"4\r", "", base + ".rcm", ""},
        {"5\r", "", base + ".rwt", ""},
        // Group 3 to the screen: eigenvalues, percentages and pattern each fill one page.
        {"6\r", "< SELECT FILES TO PRINT >", "", ""},
        {"3\r", "(S/P)? ", "", ""},
        {"\r", "Hit RETURN to continue or S to skip", "", named("screen_eigenvalues")},
        {"\r", "UNROTATED SOLUTION: PERCENTAGES OF TRACE", "", ""},
        {"\r", "UNROTATED SOLUTION: FACTOR PATTERN", "", named("screen_pattern")},
        {"\r", "< SELECT FILES TO PRINT >", "", ""},
        // Group 2 to the printer, then out of the print menu and out of the program.
        {"2\rp\r", "", "LPT1.PRN", ""},
        {"9\r", "< SELECT AN OPTION >", "", ""},
        {"9\r", "", "", ""},
    };
}

std::string AllKeys(const std::vector<Step>& steps) {
    std::string keys;
    for (const Step& step : steps) keys += step.keys;
    return keys;
}

std::vector<std::string> ResultExtensions(char method) {
    std::vector<std::string> extensions{"mns", "sig", "cor", "uel", "uet", "uev", "rev",
                                        "rpt", "rcm", "uwt", "usc", "rwt", "rsc"};
    if (method == 'I') {
        extensions.push_back("cov");
        extensions.push_back("mod");
    }
    return extensions;
}

// Means, population standard deviations and correlations by two passes in long double.
struct Moments {
    std::vector<double> means, sigmas;
    Square correlations;
};

Moments ComputeMoments(const RawData& raw) {
    Moments m;
    const int n = raw.variables;
    const long double count = raw.subjects;
    for (int i = 0; i < n; ++i) {
        long double sum = 0.0L;
        for (const auto& row : raw.values) sum += row[i];
        m.means.push_back(static_cast<double>(sum / count));
    }
    m.correlations =
        Square(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    std::vector<std::vector<long double>> cross(
        static_cast<std::size_t>(n), std::vector<long double>(static_cast<std::size_t>(n)));
    for (const auto& row : raw.values)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                cross[i][j] += (row[i] - static_cast<long double>(m.means[i])) *
                               (row[j] - static_cast<long double>(m.means[j]));
    for (int i = 0; i < n; ++i)
        m.sigmas.push_back(static_cast<double>(std::sqrt(cross[i][i] / count)));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m.correlations[i][j] =
                static_cast<double>(cross[i][j] / std::sqrt(cross[i][i] * cross[j][j]));
    return m;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                double tolerance, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t k = 0; k < actual.size(); ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance * std::max(1.0, std::fabs(expected[k])))
            << what << " entry " << k + 1;
    }
}

void ExpectNear(const Table& actual, const Square& expected, double tolerance,
                const std::string& what) {
    ASSERT_EQ(static_cast<std::size_t>(actual.rows), expected.size()) << what;
    for (int i = 1; i <= actual.rows; ++i)
        ExpectNear(actual.values[i - 1], expected[i - 1], tolerance,
                   what + " row " + std::to_string(i));
}

std::vector<std::string> FactorLabels(int count) {
    std::vector<std::string> labels;
    for (int k = 1; k <= count; ++k) labels.push_back("FACTOR" + std::to_string(k));
    return labels;
}

Square Product(const Square& a, const Square& b) {
    Square c(a.size(), std::vector<double>(b[0].size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b[0].size(); ++j) {
            long double sum = 0.0L;
            for (std::size_t k = 0; k < b.size(); ++k)
                sum += static_cast<long double>(a[i][k]) * b[k][j];
            c[i][j] = static_cast<double>(sum);
        }
    return c;
}

Square Transpose(const Square& a) {
    Square t(a[0].size(), std::vector<double>(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a[0].size(); ++j) t[j][i] = a[i][j];
    return t;
}

// Factor scores from the raw data, the stored means and deviations and a weight matrix.
Square Scores(const RawData& raw, const Table& means, const Table& sigmas, const Table& weights) {
    Square scores;
    for (const auto& row : raw.values) {
        std::vector<double> subject(static_cast<std::size_t>(weights.columns));
        for (int k = 1; k <= weights.columns; ++k) {
            long double score = 0.0L;
            for (int i = 1; i <= raw.variables; ++i)
                score += weights(i, k) * ((row[i - 1] - means(1, i)) / sigmas(1, i));
            subject[k - 1] = static_cast<double>(score);
        }
        scores.push_back(subject);
    }
    return scores;
}

// Population mean and variance of every column, and the largest correlation between columns.
void ExpectStandardisedAndUncorrelated(const Table& scores, double tolerance,
                                       const std::string& what) {
    const int m = scores.columns;
    const long double count = scores.rows;
    std::vector<long double> mean(static_cast<std::size_t>(m));
    for (const auto& row : scores.values)
        for (int k = 0; k < m; ++k) mean[k] += row[k] / count;
    Square covariance(static_cast<std::size_t>(m),
                      std::vector<double>(static_cast<std::size_t>(m)));
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
            long double sum = 0.0L;
            for (const auto& row : scores.values) sum += (row[a] - mean[a]) * (row[b] - mean[b]);
            covariance[a][b] = static_cast<double>(sum / count);
        }
    for (int k = 0; k < m; ++k) {
        EXPECT_NEAR(static_cast<double>(mean[k]), 0.0, 1e-9) << what << " mean of factor " << k + 1;
        EXPECT_NEAR(covariance[k][k], 1.0, tolerance) << what << " variance of factor " << k + 1;
        for (int b = k + 1; b < m; ++b)
            EXPECT_NEAR(covariance[k][b], 0.0, tolerance)
                << what << " factors " << k + 1 << ", " << b + 1;
    }
}

// Group 2 on LPT1.PRN: one page heading, the titles, the first line of means as printed.
void CheckPrinterOutput(const AnalysisCase& c, const fs::path& dir, const Table& means) {
    const std::string bytes = ReadBytes(dir / "LPT1.PRN");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\f') << "the last page is ejected after the print menu's quit";
    const std::vector<std::string> lines = PrinterLines(bytes);
    // A form feed before every page but the first, and one that ejects the last.
    const auto headings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.size() == 80 && line.find(" PAGE ") != std::string::npos;
    });
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\f'), headings);
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[0], "");
    const std::string heading = std::string(c.method == 'I' ? "Image Factor Analysis of "
                                                            : "Principal Components Analysis of ") +
                                BaseName(c) + " Data";
    EXPECT_EQ(lines[1], heading + std::string(80 - heading.size() - 6, ' ') + "PAGE 1");
    EXPECT_EQ(lines[2], std::string(80, '-'));
    auto centred = [](const std::string& title) {
        return std::string((80 - title.size()) / 2, ' ') + title;
    };
    std::vector<std::string> titles{"VARIABLE MEANS", "UNADJUSTED STANDARD DEVIATIONS",
                                    "CORRELATION MATRIX"};
    if (c.method == 'I') titles.push_back("IMAGE COVARIANCE MATRIX");
    std::size_t at = 0;
    for (const std::string& title : titles) {
        const auto found =
            std::find(lines.begin() + static_cast<long>(at), lines.end(), centred(title));
        ASSERT_NE(found, lines.end()) << title << " missing or out of order";
        at = static_cast<std::size_t>(found - lines.begin());
    }
    const int firstBlock = std::min(7, means.columns);
    std::string expected;
    char field[32];
    for (int k = 1; k <= firstBlock; ++k) {
        std::snprintf(field, sizeof field, "%10.4f ", means(1, k));
        expected += field;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << "first line of means, expected\n"
        << expected;
}

void CheckResults(const AnalysisCase& c, const fs::path& dir) {
    const std::string base = BaseName(c);
    auto file = [&](const std::string& extension) { return dir / (base + "." + extension); };
    const RawData raw = ReadRawData(DataFile(c, dir));
    const int n = raw.variables;
    const int m = c.factors;
    const Moments moments = ComputeMoments(raw);

    // The files beside the data: exactly the results, the settings, the printer file and,
    // under method I, the inversion's scratch file in the working directory.
    std::set<std::string> expectedNames{DataFile(c, dir).filename().string(), "hsekeep.dat",
                                        "LPT1.PRN"};
    for (const std::string& extension : ResultExtensions(c.method))
        expectedNames.insert(base + "." + extension);
    if (c.method == 'I') expectedNames.insert("temp.xxx");
    EXPECT_EQ(Names(TakeSnapshot(dir)), expectedNames);
    EXPECT_EQ(ReadBytes(dir / "hsekeep.dat"),
              base + "\r\nC:\\\r\n" + std::string(1, c.method) + "\r\n");

    // Stage 2.
    const Table means = ReadVector(file("mns"));
    const Table sigmas = ReadVector(file("sig"));
    const Table cor = ReadMatrix(file("cor"));
    EXPECT_EQ(means.columnLabels, raw.labels);
    EXPECT_EQ(sigmas.columnLabels, raw.labels);
    EXPECT_EQ(cor.columnLabels, raw.labels);
    EXPECT_EQ(cor.rowLabels, raw.labels);
    ExpectNear(means.values[0], moments.means, 1e-10, "mns");
    ExpectNear(sigmas.values[0], moments.sigmas, 1e-9, "sig");
    ExpectNear(cor, moments.correlations, 1e-9, "cor");
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(cor(i, i), 1.0) << "diagonal of cor";
        for (int j = 1; j <= n; ++j) EXPECT_EQ(cor(i, j), cor(j, i)) << "cor not symmetric";
    }
    Square analysed = cor.values;
    if (c.method == 'I') {
        // G = R + D R^-1 D - 2D and W = I - R^-1 D with d(i) = 1 / r^ii, from the stored R.
        const Square inverse = Inverse(cor.values);
        Square g = cor.values;
        Square w = Identity(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double di = 1.0 / inverse[i][i];
                const double dj = 1.0 / inverse[j][j];
                g[i][j] += inverse[i][j] * di * dj - (i == j ? 2.0 * di : 0.0);
                w[i][j] -= inverse[i][j] * dj;
            }
        const Table cov = ReadMatrix(file("cov"));
        const Table mod = ReadMatrix(file("mod"));
        EXPECT_EQ(cov.columnLabels, raw.labels);
        EXPECT_EQ(mod.rowLabels, raw.labels);
        ExpectNear(cov, g, 1e-8, "cov");
        ExpectNear(mod, w, 1e-8, "mod");
        for (int i = 1; i <= n; ++i) {
            EXPECT_GT(cov(i, i), 0.0) << "squared multiple correlation";
            EXPECT_LT(cov(i, i), 1.0) << "squared multiple correlation";
        }
        analysed = cov.values;
        EXPECT_EQ(SplitLines(ReadBytes(dir / "temp.xxx")).size(), static_cast<std::size_t>(n * n));
    }

    // Stage 3: the roots against a Jacobi solver on the analysed matrix as stored.
    const auto [roots, vectors] = testsupport::JacobiEigen(analysed);
    double trace = 0.0;
    for (int i = 0; i < n; ++i) trace += analysed[i][i];
    const Table uel = ReadVector(file("uel"));
    const Table uet = ReadVector(file("uet"));
    const Table uev = ReadMatrix(file("uev"));
    ASSERT_EQ(uel.columns, m);
    ASSERT_EQ(uev.rows, n);
    ASSERT_EQ(uev.columns, m);
    EXPECT_EQ(uel.columnLabels, FactorLabels(m));
    EXPECT_EQ(uet.columnLabels, FactorLabels(m));
    EXPECT_EQ(uev.columnLabels, FactorLabels(m));
    EXPECT_EQ(uev.rowLabels, raw.labels);
    for (int k = 1; k <= m; ++k) {
        EXPECT_NEAR(uel(1, k), roots[k - 1], c.eigenTolerance) << "eigenvalue " << k;
        EXPECT_NEAR(uet(1, k), uel(1, k) / trace * 100.0, 1e-8) << "percentage " << k;
        double dot = 0.0;
        for (int i = 1; i <= n; ++i) dot += uev(i, k) * vectors[i - 1][k - 1];
        const double sign = dot < 0 ? -1.0 : 1.0;
        for (int i = 1; i <= n; ++i) {
            EXPECT_NEAR(uev(i, k), sign * vectors[i - 1][k - 1] * std::sqrt(roots[k - 1]),
                        c.loadingTolerance)
                << "loading of variable " << i << " on factor " << k;
        }
    }

    // Stage 4: an orthogonal rotation (A A' unchanged) that does not lower the criterion.
    const Table rev = ReadMatrix(file("rev"));
    const Table rpt = ReadVector(file("rpt"));
    const Table rcm = ReadVector(file("rcm"));
    ASSERT_EQ(rev.rows, n);
    ASSERT_EQ(rev.columns, m);
    EXPECT_EQ(rev.rowLabels, raw.labels);
    EXPECT_EQ(rev.columnLabels, FactorLabels(m));
    EXPECT_EQ(rpt.columnLabels, FactorLabels(m));
    EXPECT_EQ(rcm.columnLabels, raw.labels);
    ExpectNear(Table{n, n, {}, {}, Product(rev.values, Transpose(rev.values))},
               Product(uev.values, Transpose(uev.values)), 1e-8, "rev rev'");
    EXPECT_GE(VarimaxCriterion(rev), VarimaxCriterion(uev) - 1e-12);
    for (int k = 1; k <= m; ++k) {
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) sum += rev(i, k) * rev(i, k);
        EXPECT_NEAR(rpt(1, k), sum / n * 100.0, 1e-7) << "rotated percentage " << k;
    }
    for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int k = 1; k <= m; ++k) sum += uev(i, k) * uev(i, k);
        EXPECT_NEAR(rcm(1, i), sum * 100.0, 1e-7) << "communality " << i;
    }

    // Stage 5: the weights from the solution files, the scores from the raw data.
    Square unrotated(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(m)));
    const Square pattern = uev.values;
    Square byRoots = pattern;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < m; ++k) byRoots[i][k] = pattern[i][k] / uel(1, k + 1);
    unrotated = c.method == 'I' ? Product(ReadMatrix(file("mod")).values, byRoots) : byRoots;
    Square twice = unrotated;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < m; ++k) twice[i][k] = unrotated[i][k] / uel(1, k + 1);
    const Square rotated = Product(Product(twice, Transpose(pattern)), rev.values);
    const Table uwt = ReadMatrix(file("uwt"));
    const Table rwt = ReadMatrix(file("rwt"));
    const Table usc = ReadMatrix(file("usc"));
    const Table rsc = ReadMatrix(file("rsc"));
    for (const Table* weights : {&uwt, &rwt}) {
        EXPECT_EQ(weights->rowLabels, raw.labels);
        EXPECT_EQ(weights->columnLabels, FactorLabels(m));
    }
    ExpectNear(uwt, unrotated, 1e-8, "uwt");
    ExpectNear(rwt, rotated, 1e-7, "rwt");
    for (const Table* scores : {&usc, &rsc}) {
        EXPECT_EQ(scores->rows, raw.subjects);
        EXPECT_EQ(scores->rowLabels, raw.identifiers);
        EXPECT_EQ(scores->columnLabels, FactorLabels(m));
    }
    ExpectNear(usc, Scores(raw, means, sigmas, uwt), 1e-8, "usc");
    ExpectNear(rsc, Scores(raw, means, sigmas, rwt), 1e-8, "rsc");
    if (c.method == 'P') {
        ExpectStandardisedAndUncorrelated(usc, c.scoreTolerance, "usc");
        ExpectStandardisedAndUncorrelated(rsc, c.scoreTolerance, "rsc");
    }
    EXPECT_FALSE(fs::exists(dir / "temp.w"));
    EXPECT_FALSE(fs::exists(dir / "temp.r"));

    CheckPrinterOutput(c, dir, means);
}

class FullAnalysis : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(FullAnalysis, HeadlessResultsAgreeWithIndependentComputation) {
    const AnalysisCase& c = GetParam();
    ScratchDir dir;
    PrepareData(c, dir.Path());
    const RunResult run = RunHeadless(dir.Path(), AllKeys(Session(c)));
    ASSERT_EQ(run.status, 0) << run;
    CheckResults(c, dir.Path());
}

// The terminal run waits at every step for the screen or the file that shows the program is
// there, compares the main screens with their goldens, and must leave the same files.
TEST_P(FullAnalysis, TerminalRunWritesTheSameFiles) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    const AnalysisCase& c = GetParam();
    ScratchDir headless;
    ScratchDir terminal;
    PrepareData(c, headless.Path());
    PrepareData(c, terminal.Path());
    const std::vector<Step> steps = Session(c);
    ASSERT_EQ(RunHeadless(headless.Path(), AllKeys(steps)).status, 0);

    {
        TmuxSession tmux(terminal.Path());
        ASSERT_TRUE(tmux.Ready()) << "the pane never got 25 rows";
        ASSERT_TRUE(tmux.WaitForText("KORVANT - VERSION 2.5")) << tmux.Screen();
        for (const Step& step : steps) {
            tmux.Type(step.keys);
            if (!step.waitText.empty()) {
                ASSERT_TRUE(tmux.WaitForText(step.waitText))
                    << "after keys '" << step.keys << "' no '" << step.waitText << "' on\n"
                    << tmux.Screen();
            }
            if (!step.waitFile.empty()) {
                ASSERT_TRUE(WaitUntil([&] { return fs::exists(terminal / step.waitFile); }))
                    << step.waitFile << " not written; screen:\n"
                    << tmux.Screen();
            }
            if (!step.golden.empty()) {
                // The screen is settled once two captures in a row agree.
                std::string screenText = tmux.Screen();
                WaitUntil([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    const std::string again = tmux.Screen();
                    const bool same = again == screenText;
                    screenText = again;
                    return same;
                });
                testsupport::ExpectGolden("acceptance/" + step.golden, screenText);
            }
        }
        const std::optional<int> status = tmux.WaitExit(std::chrono::milliseconds(20000));
        ASSERT_TRUE(status.has_value()) << tmux.Screen();
        EXPECT_EQ(*status, 0);
    }

    const Snapshot expected = TakeSnapshot(headless.Path());
    const Snapshot actual = TakeSnapshot(terminal.Path());
    EXPECT_EQ(Names(actual), Names(expected));
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found != actual.end()) {
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }
}

// Keys on standard input may end their lines in CR, LF or CR LF: each is one Enter, so the
// same session typed either way leaves the same files.
TEST(HeadlessKeys, LineFeedAndCarriageReturnLineFeedAreEachOneEnter) {
    const AnalysisCase sample{"Sample", true, 'P', "1\r4\r3\r", 3, 0.0, 0.0, 0.0};
    const std::string keys = AllKeys(Session(sample));
    ScratchDir reference;
    PrepareData(sample, reference.Path());
    ASSERT_EQ(RunHeadless(reference.Path(), keys).status, 0);
    const Snapshot expected = TakeSnapshot(reference.Path());
    for (const std::string enter : {"\n", "\r\n"}) {
        std::string typed;
        for (const char c : keys) typed += c == '\r' ? enter : std::string(1, c);
        ScratchDir dir;
        PrepareData(sample, dir.Path());
        ASSERT_EQ(RunHeadless(dir.Path(), typed).status, 0);
        EXPECT_TRUE(TakeSnapshot(dir.Path()) == expected)
            << "files differ with Enter typed as " << (enter == "\n" ? "LF" : "CR LF");
    }
}

// HS9 has roots 3.216, 1.639 and 1.365 above 1: the conditions ask for at most 4 factors with
// the default minimum of 1, so the third is the last. Under method I the roots of the image
// covariance matrix are smaller, so the minimum is lowered to 0.25 (typed as .25).
INSTANTIATE_TEST_SUITE_P(Analyses, FullAnalysis,
                         ::testing::Values(AnalysisCase{"SamplePrincipalComponents", true, 'P',
                                                        "1\r4\r3\r", 3, 1e-5, 3e-3, 1e-3},
                                           AnalysisCase{"SampleImage", true, 'I',
                                                        "1\r3\r2\r.25\r3\r", 3, 1e-5, 3e-3, 0.0},
                                           AnalysisCase{"GeneratedPrincipalComponents", false, 'P',
                                                        "1\r3\r2\r.5\r3\r", 3, 1e-8, 1e-5, 1e-5},
                                           AnalysisCase{"GeneratedImage", false, 'I',
                                                        "1\r3\r2\r.25\r3\r", 3, 1e-8, 1e-5, 0.0}),
                         [](const ::testing::TestParamInfo<AnalysisCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

}  // namespace
