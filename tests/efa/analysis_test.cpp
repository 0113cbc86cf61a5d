// The analysis of `korvant efa` as a function of its options, and the files made of it: a
// one-factor population recovered exactly, the rules for the number of factors and their
// limits, the refusals, pairwise deletion on complete data, the scores, and CSV text that reads
// back as the same doubles.
#include "efa/analysis.h"

#include <sysexits.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "efa/output.h"
#include "interchange/interchange.h"
#include "tests/support/testenv.h"

namespace {

// Collects the notes of an analysis in one string, a line for each, so a test can search them.
// Nothing clears the string: a watcher handed to several analyses keeps the notes of all of them.
class SilentWatcher : public efa::AnalysisWatcher {
  public:
    void Note(const std::string& sentence) override { notes += sentence + "\n"; }
    std::string notes;
};

// Squared, the loadings are the communalities 0.6724, 0.5041, 0.4096, 0.3025, 0.2209 and 0.1444,
// which sum to 2.2539. All are positive and below 1, so each variable keeps some unique variance.
const Eigen::VectorXd kOneFactor =
    (Eigen::VectorXd(6) << 0.82, 0.71, 0.64, 0.55, 0.47, 0.38).finished();

// The population correlation matrix of one factor with these loadings.
efa::Input OneFactorMatrix() {
    efa::Input input;
    input.isMatrix = true;
    input.subjects = 500;
    input.matrix = kOneFactor * kOneFactor.transpose();
    // The outer product leaves the communalities on the diagonal, 0.6724 for the first variable. A
    // correlation matrix needs 1 there; the difference, 0.3276, is the unique variance.
    input.matrix.diagonal().setOnes();
    // The comma and the quotation marks are there for the CSV test at the end, which checks how
    // such labels are written.
    input.labels = {"a, first", "b", "c \"quoted\"", "d", "e", "f"};
    return input;
}

efa::AnalysisOptions Fixed(int factors) {
    efa::AnalysisOptions options;
    options.factorRule = efa::FactorRule::Fixed;
    options.factors = factors;
    return options;
}

// Returns the status of the refusal, or 0 when the analysis goes through. The message is assigned
// only on a refusal, so after a 0 it still holds the text of an earlier call. Exceptions of other
// types pass through to the test.
int Refusal(const efa::Input& input, const efa::AnalysisOptions& options, std::string& message) {
    SilentWatcher watcher;
    try {
        efa::Analyse(input, options, watcher);
    } catch (const interchange::InterchangeError& error) {
        message = error.what();
        return error.status;
    }
    return 0;
}

TEST(AnalysisTest, RecoversAOneFactorPopulationExactly) {
    // Principal components are left out: they also account for the unique variance on the unit
    // diagonal, so their loadings would not be the population's.
    for (const efa::ExtractionMethod method :
         {efa::ExtractionMethod::Minres, efa::ExtractionMethod::Uls, efa::ExtractionMethod::Ml,
          efa::ExtractionMethod::Pa}) {
        efa::AnalysisOptions options = Fixed(1);
        options.extraction = method;
        SilentWatcher watcher;
        const efa::AnalysisResult result = efa::Analyse(OneFactorMatrix(), options, watcher);
        SCOPED_TRACE(efa::ExtractionName(method));
        ASSERT_EQ(result.rotation.pattern.cols(), 1);
        for (Eigen::Index i = 0; i < kOneFactor.size(); ++i) {
            // The comparison is signed. Loadings fit equally well with all signs reversed, so the
            // analysis must also turn the factor to its positive side.
            EXPECT_NEAR(result.rotation.pattern(i, 0), kOneFactor(i), 1e-6) << i;
            EXPECT_NEAR(result.communalities(i), kOneFactor(i) * kOneFactor(i), 1e-6) << i;
        }
        EXPECT_EQ(result.rotation.phi(0, 0), 1.0);
        EXPECT_NEAR(result.fit.rmsr, 0, 1e-6);
        ASSERT_TRUE(result.fit.chisq.has_value());
        EXPECT_NEAR(*result.fit.chisq, 0, 1e-6);
        EXPECT_NEAR(result.ssLoadings(0), kOneFactor.squaredNorm(), 1e-6);
        // The share of the total variance, which is 6 for six standardised variables: 2.2539 / 6 =
        // 0.37565.
        EXPECT_NEAR(result.cumulative(0), kOneFactor.squaredNorm() / 6, 1e-6);
        EXPECT_TRUE(result.warnings.empty());
    }
}

TEST(AnalysisTest, CountsTheFactorsByTheRuleAndSaysWhy) {
    SilentWatcher watcher;
    efa::AnalysisOptions kaiser;
    kaiser.factorRule = efa::FactorRule::Kaiser;
    const efa::AnalysisResult byKaiser = efa::Analyse(OneFactorMatrix(), kaiser, watcher);
    // The expected number is recounted from the result's own eigenvalues, which ties the count to
    // the rule and not to a constant.
    EXPECT_EQ(byKaiser.factors, efa::CountAtLeast(byKaiser.eigenvalues, 1.0));
    // Must stay ahead of the second analysis, which adds its notes to the same watcher.
    EXPECT_NE(watcher.notes.find("Kaiser's rule"), std::string::npos) << watcher.notes;

    efa::AnalysisOptions parallel;  // the default
    const efa::AnalysisResult byParallel = efa::Analyse(OneFactorMatrix(), parallel, watcher);
    EXPECT_EQ(byParallel.factors, 1);
    EXPECT_EQ(byParallel.percentiles.size(), 6);
    EXPECT_NE(byParallel.factorReason.find("reduced matrix"), std::string::npos);
}

TEST(AnalysisTest, RefusesWhatTheModelCannotCarry) {
    std::string message;
    // Six variables identify at most three common factors: (6 - 3)^2 >= 6 + 3.
    EXPECT_EQ(Refusal(OneFactorMatrix(), Fixed(4), message), EX_DATAERR);
    // Three factors just pass, 9 >= 9; four fail, since (6 - 4)^2 = 4 is less than 6 + 4 = 10.
    EXPECT_NE(message.find("at most 3"), std::string::npos) << message;
    efa::AnalysisOptions components = Fixed(4);
    // The limit belongs to the common factor model, so the same four are accepted as components.
    components.extraction = efa::ExtractionMethod::Pca;
    EXPECT_EQ(Refusal(OneFactorMatrix(), components, message), 0) << message;

    efa::Input singular = OneFactorMatrix();
    // Makes the last two variables identical. Row and column are both copied to keep the matrix
    // symmetric, and the second copy brings the last diagonal element back to 1.
    singular.matrix.row(5) = singular.matrix.row(4);
    singular.matrix.col(5) = singular.matrix.col(4);
    EXPECT_EQ(Refusal(singular, Fixed(1), message), EX_DATAERR);
    EXPECT_NE(message.find("singular"), std::string::npos) << message;

    efa::Input fewSubjects = OneFactorMatrix();
    fewSubjects.subjects = 6;
    // Default options, not Fixed: the message expected here asks for the number of factors to be
    // given.
    EXPECT_EQ(Refusal(fewSubjects, efa::AnalysisOptions(), message), EX_DATAERR);
    EXPECT_NE(message.find("give --factors K"), std::string::npos) << message;
}

// Subjects drawn from the one-factor population.
efa::Input OneFactorData(int subjects, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::normal_distribution<double> normal;
    efa::Input input;
    input.labels = {"a", "b", "c", "d", "e", "f"};
    input.values.resize(subjects, 6);
    for (int s = 0; s < subjects; ++s) {
        // One draw shared by the subject's six values is what correlates them. Each value has
        // variance 1, for the first 0.6724 + 0.3276, and two variables correlate by the product of
        // their loadings.
        const double factor = normal(generator);
        for (int j = 0; j < 6; ++j) {
            input.values(s, j) = kOneFactor(j) * factor +
                                 std::sqrt(1 - kOneFactor(j) * kOneFactor(j)) * normal(generator);
        }
        input.identifiers.push_back("s" + std::to_string(s + 1));
    }
    input.subjects = subjects;
    return input;
}

TEST(AnalysisTest, PairwiseOnCompleteDataIsListwise) {
    const efa::Input data = OneFactorData(300, 11);
    SilentWatcher watcher;
    efa::AnalysisOptions listwise = Fixed(1);
    efa::AnalysisOptions pairwise = Fixed(1);
    pairwise.missing = efa::MissingRule::Pairwise;
    const efa::AnalysisResult a = efa::Analyse(data, listwise, watcher);
    const efa::AnalysisResult b = efa::Analyse(data, pairwise, watcher);
    // Equality without tolerance: both rules must arrive at the same doubles.
    EXPECT_EQ(a.correlations.matrix, b.correlations.matrix);
    EXPECT_EQ(b.fitSubjects, 300);
    EXPECT_EQ(a.rotation.pattern, b.rotation.pattern);
}

TEST(AnalysisTest, ScoresTheSubjectsWithValuesAndOnlyThose) {
    efa::Input data = OneFactorData(400, 5);
    data.values(3, 2) = std::nan("");
    efa::AnalysisOptions options = Fixed(1);
    options.missing = efa::MissingRule::Pairwise;
    SilentWatcher watcher;
    const efa::AnalysisResult result = efa::Analyse(data, options, watcher);
    // The incomplete subject keeps its row, so rows of scores and of data still correspond; its
    // score is NaN.
    ASSERT_EQ(result.scores.rows(), 400);
    EXPECT_TRUE(std::isnan(result.scores(3, 0)));
    double sum = 0;
    double squares = 0;
    double products = 0;
    for (Eigen::Index s = 0; s < 400; ++s) {
        // A single NaN would turn all three sums into NaN.
        if (s == 3) continue;
        sum += result.scores(s, 0);
        squares += result.scores(s, 0) * result.scores(s, 0);
        products += result.scores(s, 0) * data.values(s, 0);
    }
    // Standardised data: the scores of the complete subjects have a mean near 0, and they
    // correlate positively with the strongest item.
    EXPECT_NEAR(sum / 399, 0, 0.01);
    EXPECT_GT(products, 0);
    // Only a lower bound, as estimated scores need not have variance 1.
    EXPECT_GT(squares / 398, 0.5);
}

TEST(AnalysisTest, TheFilesHoldTheLabelsQuotedAndTheDoublesExactly) {
    const efa::Input matrix = OneFactorMatrix();
    efa::InputOptions input;
    // These options go only into the record; the analysis takes its matrix from memory.
    input.path = "r.csv";
    input.matrix = true;
    const efa::AnalysisOptions options = Fixed(1);
    SilentWatcher watcher;
    const efa::AnalysisResult result = efa::Analyse(matrix, options, watcher);
    const efa::AnalysisRecord record{input, options, matrix, result, "2.5"};
    const std::string loadings = efa::ResultFileText(record, "loadings.csv");
    std::istringstream lines(loadings);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "variable,F1");
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("\"a, first\",", 0), 0u) << line;
    // The last comma is searched for because the label holds one too. Exact equality requires
    // enough digits in the text to restore the double.
    EXPECT_EQ(std::stod(line.substr(line.rfind(',') + 1)), result.rotation.pattern(0, 0));
    // Passes over the row of b; the next read gets the third variable, whose inner quotation marks
    // must be doubled.
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("\"c \"\"quoted\"\"\",", 0), 0u) << line;
    const std::vector<std::string> names = efa::WrittenFileNames(record);
    // A matrix brings no subjects' values, so there is nothing to score.
    EXPECT_EQ(std::count(names.begin(), names.end(), "scores.csv"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "pairs.csv"), 0);
    const std::string summary = efa::ResultFileText(record, "summary.json");
    EXPECT_NE(summary.find("\"kind\": \"given\""), std::string::npos);
    EXPECT_NE(summary.find("\"version\": \"2.5\""), std::string::npos);
}

}  // namespace
