// The correlation matrices of a data table: Spearman with ties and pairwise deletion against R,
// pairwise against listwise, the polychoric matrix against the estimate of each pair's own
// table, the same bytes at every thread count, the smoothing, and the refusals.
#include "efa/correlations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>

#include "core/randomstream.h"
#include "efa/polychoric.h"

namespace {

using efa::Correlate;
using efa::CorrelationKind;
using efa::CorrelationOptions;

// The first row sets the width, so the list needs at least one row and each row as many values as
// the first. NAN stands for a missing value.
Eigen::MatrixXd Rows(const std::vector<std::vector<double>>& rows) {
    Eigen::MatrixXd m(rows.size(), rows.front().size());
    for (std::size_t s = 0; s < rows.size(); ++s)
        for (std::size_t j = 0; j < rows[s].size(); ++j) m(s, j) = rows[s][j];
    return m;
}

// `want` is indexed over the rows and columns of `actual` without a size check, so it must be at
// least as large. The expectations are not fatal: a mismatch names its cell and the loop goes on
// to the next.
void ExpectMatrixNear(const Eigen::MatrixXd& actual, const std::vector<std::vector<double>>& want,
                      double tolerance) {
    for (int i = 0; i < actual.rows(); ++i)
        for (int j = 0; j < actual.cols(); ++j)
            EXPECT_NEAR(actual(i, j), want[i][j], tolerance) << i << "," << j;
}

// Ordered items cut from correlated normals: item j = the category of its latent value among
// `cuts`, latent values with loadings 0.7 on one common factor; every third value of the
// first items missing when `holes`.
Eigen::MatrixXd OrderedItems(int subjects, int items, std::uint64_t seed, bool holes) {
    // Four cuts make five categories, numbered from 1 to 5.
    const std::vector<double> cuts{-1.3, -0.4, 0.3, 1.1};
    core::RandomStream random(seed);
    Eigen::MatrixXd data(subjects, items);
    for (int s = 0; s < subjects; ++s) {
        const double common = random.NextNormal();
        for (int j = 0; j < items; ++j) {
            // The two parts have variances 0.49 and 0.51, so a latent value has variance 1 and the
            // cuts are in standard deviations. Two items share only the common part, which makes
            // their latent correlation 0.7 * 0.7 = 0.49.
            const double latent = 0.7 * common + std::sqrt(1 - 0.49) * random.NextNormal();
            int category = 1;
            // Each cut reached adds one: a latent value of 0.5 passes -1.3, -0.4 and 0.3 but not
            // 1.1, which gives category 4.
            for (double cut : cuts) category += latent >= cut;
            data(s, j) = category;
        }
    }
    // Subjects 0, 3, 6 and 9 lose items 0, 3, 2 and 1, and then the cycle repeats: no subject
    // loses more than one value, and each of the first four items loses about one in twelve. The
    // table needs at least four items here. The holes come after all the draws, so a seed gives
    // the same remaining values with or without them.
    if (holes)
        for (int s = 0; s < subjects; s += 3) data(s, s % 4) = NAN;
    return data;
}

// In the first column the two values 2.5 take places 2 and 3 and both rank 2.5, and the three
// values 4 take places 5, 6 and 7 and all rank 6.
TEST(Correlate, SpearmanGivesTiesTheirAverageRank) {
    // R: cor(x, method = "spearman"), x the columns below.
    const Eigen::MatrixXd x = Rows({{2.5, 10, -1},
                                    {1, 20, -3.5},
                                    {4, 20, 0.25},
                                    {4, 35, 7},
                                    {3, 20, 7},
                                    {2.5, 50, 7},
                                    {6, 45, 2},
                                    {4, 45, -3.5}});
    CorrelationOptions options;
    options.kind = CorrelationKind::Spearman;
    const efa::CorrelationResult result = Correlate(x, options);
    ExpectMatrixNear(result.matrix,
                     {{1, 0.36708860759493667, 0.18987341772151894},
                      {0.36708860759493667, 1, 0.29746835443037967},
                      {0.18987341772151894, 0.29746835443037967, 1}},
                     1e-15);
    // Ranks do not see a monotone transformation.
    Eigen::MatrixXd transformed = x;
    // The logarithm needs the positive values of this column. The third column has negative
    // values, so it is cubed instead, which keeps both sign and order.
    transformed.col(1) = x.col(1).array().log();
    transformed.col(2) = x.col(2).array().cube();
    // Equality is exact because the same ranks must enter the same arithmetic, whatever the values
    // were.
    EXPECT_EQ(Correlate(transformed, options).matrix, result.matrix);
}

// Each column has holes in different rows, so the three pairs rest on different sets of subjects:
// five have the first two values, four the first and third, and four the last two.
TEST(Correlate, PairwiseUsesEachPairsOwnSubjects) {
    // R: cor(h, use = "pairwise.complete.obs") and the same with method = "spearman".
    const Eigen::MatrixXd h = Rows({{1.5, 2, NAN},
                                    {2, NAN, 8},
                                    {NAN, 3.5, 1},
                                    {4.25, 1, 3},
                                    {3, 6, 2.5},
                                    {7, 4, NAN},
                                    {5.5, 2.75, 9}});
    CorrelationOptions options;
    options.pairwise = true;
    const efa::CorrelationResult pearson = Correlate(h, options);
    ExpectMatrixNear(pearson.matrix,
                     {{1, 0.087027362677400327, 0.18213514714425535},
                      {0.087027362677400327, 1, -0.23236802501181184},
                      {0.18213514714425535, -0.23236802501181184, 1}},
                     1e-15);
    // The diagonal holds the number of values each variable has by itself: 6, 6 and 5 of the seven
    // subjects.
    EXPECT_EQ(pearson.pairCounts, (Eigen::MatrixXi(3, 3) << 6, 5, 4, 5, 6, 4, 4, 4, 5).finished());
    // Ranks are taken within the pair. For the first two columns they are 1, 3, 2, 5, 4 and 2, 1,
    // 5, 4, 3; the squared differences sum to 16, and 1 - 6 * 16 / (5 * 24) = 0.2.
    options.kind = CorrelationKind::Spearman;
    ExpectMatrixNear(Correlate(h, options).matrix, {{1, 0.2, 0.4}, {0.2, 1, -0.6}, {0.4, -0.6, 1}},
                     1e-15);
    // Each pair equals the listwise correlation of the subjects who have both.
    options.pairwise = false;
    options.kind = CorrelationKind::Pearson;
    // bottomRows drops the first subject, who lacks the second value, and leaves the four complete
    // ones in their original order. The declared matrix type copies the block before the temporary
    // from Rows is gone; with `auto` it would refer to freed memory.
    const Eigen::MatrixXd pair02 =
        Rows({{1.5, NAN}, {2, 8}, {4.25, 3}, {3, 2.5}, {5.5, 9}}).bottomRows(4);
    // The comparison is exact, so both routes must round alike over the same subjects. The pair is
    // columns 0 and 1 here but 0 and 2 in the full table.
    EXPECT_EQ(Correlate(pair02, options).matrix(1, 0), pearson.matrix(2, 0));
}

// Ranking whole columns once would give other results. The value 3 holds places 4 to 6 in the
// whole first column, rank 5, but places 3 and 4 among the six subjects who also have the second
// value, rank 3.5.
TEST(Correlate, PairwiseSpearmanRanksTiesAmongThePairsSubjects) {
    // R: cor(h, use = "pairwise.complete.obs", method = "spearman"), h the columns below.
    const Eigen::MatrixXd h = Rows({{3, 2, NAN},
                                    {1, NAN, 7},
                                    {NAN, 2, 7},
                                    {3, 1, 3},
                                    {2, 2, 7},
                                    {5, 4, 1},
                                    {1, 4, 9},
                                    {3, NAN, 3},
                                    {4, 1, 3}});
    CorrelationOptions options;
    options.kind = CorrelationKind::Spearman;
    options.pairwise = true;
    ExpectMatrixNear(Correlate(h, options).matrix,
                     {{1, -0.18190171877724973, -0.94324221828379862},
                      {-0.18190171877724973, 1, 0.24618298195866548},
                      {-0.94324221828379862, 0.24618298195866548, 1}},
                     1e-15);
}

TEST(Correlate, PairwiseOnCompleteDataIsListwise) {
    const Eigen::MatrixXd data = OrderedItems(300, 5, 7, false);
    for (CorrelationKind kind :
         {CorrelationKind::Pearson, CorrelationKind::Spearman, CorrelationKind::Polychoric}) {
        CorrelationOptions listwise;
        listwise.kind = kind;
        // Copied after the kind is set, so the two option sets differ in the pairwise flag alone.
        CorrelationOptions pairwise = listwise;
        pairwise.pairwise = true;
        const efa::CorrelationResult a = Correlate(data, listwise);
        const efa::CorrelationResult b = Correlate(data, pairwise);
        // With no holes each pair keeps all 300 subjects, so the two modes must agree to the last
        // bit, not just within a tolerance.
        EXPECT_EQ(a.matrix, b.matrix);
        EXPECT_TRUE((b.pairCounts.array() == 300).all());
    }
}

TEST(Correlate, PolychoricPairsAreTheirTablesEstimates) {
    const Eigen::MatrixXd data = OrderedItems(500, 4, 11, true);
    CorrelationOptions options;
    options.kind = CorrelationKind::Polychoric;
    options.pairwise = true;
    const efa::CorrelationResult result = Correlate(data, options);
    // Four items make 4 * 3 / 2 = 6 pairs. The check is fatal because the loop below indexes this
    // vector up to 5.
    ASSERT_EQ(result.pairConvergence.size(), 6u);
    // Counts along the lower triangle row by row: (1,0) is 0, (2,0) is 1, (2,1) is 2, up to (3,2)
    // at 5.
    int pair = 0;
    for (int i = 1; i < 4; ++i)
        for (int j = 0; j < i; ++j, ++pair) {
            // The pair's own table: the five categories of the subjects with both values.
            Eigen::MatrixXd table = Eigen::MatrixXd::Zero(5, 5);
            // Categories start at 1 and table indices at 0, hence the subtraction. Item i gives
            // the row and item j the column. The NaN test must come first, since converting a NaN
            // to int is undefined.
            for (int s = 0; s < data.rows(); ++s)
                if (!std::isnan(data(s, i)) && !std::isnan(data(s, j)))
                    table(static_cast<int>(data(s, i)) - 1, static_cast<int>(data(s, j)) - 1) += 1;
            const efa::PolychoricEstimate estimate = efa::EstimatePolychoric(table);
            EXPECT_EQ(result.matrix(i, j), estimate.rho);
            EXPECT_EQ(result.matrix(j, i), estimate.rho);
            // Each subject with both values adds exactly one to the table, so its sum is the
            // pair's count.
            EXPECT_EQ(result.pairCounts(i, j), static_cast<int>(table.sum()));
            EXPECT_TRUE(result.pairConvergence[pair].converged);
            // One common factor with loadings 0.7: latent correlations 0.49.
            EXPECT_NEAR(result.matrix(i, j), 0.49, 4 * estimate.standardError);
        }
    // Smoothing would change the entries, and they could then no longer be expected to equal the
    // single pairs' estimates exactly.
    EXPECT_FALSE(result.smoothed);
}

TEST(Correlate, SameBytesAtEveryThreadCount) {
    // Twelve items make 66 pairs, more than the largest thread count tried, and the holes make the
    // pairs' subject sets differ.
    const Eigen::MatrixXd data = OrderedItems(400, 12, 3, true);
    for (CorrelationKind kind :
         {CorrelationKind::Pearson, CorrelationKind::Spearman, CorrelationKind::Polychoric}) {
        CorrelationOptions options;
        options.kind = kind;
        options.pairwise = true;
        // The reference is computed before `threads` is set, so it uses the default thread count.
        const efa::CorrelationResult one = Correlate(data, options);
        for (int threads : {2, 5, 16}) {
            options.threads = threads;
            const efa::CorrelationResult many = Correlate(data, options);
            // Comparing bytes is stricter than comparing values: 0.0 and -0.0 would count as
            // different, and identical NaNs as the same.
            EXPECT_EQ(std::memcmp(one.matrix.data(), many.matrix.data(),
                                  sizeof(double) * one.matrix.size()),
                      0)
                << threads;
            EXPECT_EQ(one.pairCounts, many.pairCounts);
        }
    }
}

// Complete columns are summed a tile of pairs and a block of subjects at a time: a pair's
// correlation is the same double whether the pair shares its tile with others or not, at every
// thread count, over subject counts that end inside a block and off the four lanes, and it is
// the two-pass Pearson correlation.
TEST(Correlate, APairOfCompleteColumnsIsTheSameInAnyTile) {
    // 5003 leaves three subjects over after groups of four, 4096 leaves none, and 3 does not fill
    // a single group.
    for (const int subjects : {5003, 4096, 3}) {
        SCOPED_TRACE(subjects);
        const Eigen::MatrixXd data = Eigen::MatrixXd::Random(subjects, 19);
        CorrelationOptions options;
        options.threads = 4;
        const efa::CorrelationResult all = Correlate(data, options);
        for (const auto& [i, j] : {std::pair{18, 0}, std::pair{9, 8}, std::pair{17, 16}}) {
            Eigen::MatrixXd pair(subjects, 2);
            // Column j goes first so that entry (1, 0) of the small matrix has the same row and
            // column roles as entry (i, j), i > j, of the large one.
            pair << data.col(j), data.col(i);
            options.threads = 1;
            EXPECT_EQ(Correlate(pair, options).matrix(1, 0), all.matrix(i, j));
            // The reference first finds the mean and then sums products of deviations. Its
            // additions may round in another order, hence a tolerance below where the tile
            // comparison is exact.
            const Eigen::VectorXd x = data.col(i).array() - data.col(i).mean();
            const Eigen::VectorXd y = data.col(j).array() - data.col(j).mean();
            EXPECT_NEAR(all.matrix(i, j), x.dot(y) / std::sqrt(x.squaredNorm() * y.squaredNorm()),
                        1e-14);
        }
    }
}

TEST(Correlate, TetrachoricOfTwoValuedItems) {
    Eigen::MatrixXd data = OrderedItems(600, 3, 5, false);
    // Categories 3 to 5 become 1, and 1 and 2 become 0, a single cut at the latent value -0.4. The
    // items must have no holes: NaN >= 3 is false, so a missing value would turn into a 0.
    data = (data.array() >= 3).cast<double>();
    CorrelationOptions options;
    options.kind = CorrelationKind::Tetrachoric;
    const efa::CorrelationResult tetrachoric = Correlate(data, options);
    options.kind = CorrelationKind::Polychoric;
    EXPECT_EQ(Correlate(data, options).matrix, tetrachoric.matrix);
    EXPECT_EQ(tetrachoric.pairConvergence.size(), 3u);
}

TEST(Correlate, IndefinitePairwiseMatrixIsSmoothedAndSaysSo) {
    // Each pair from its own four subjects: r12 = r13 = 1 and r23 = -1, no correlation matrix.
    const Eigen::MatrixXd data = Rows({{1, 1, NAN},
                                       {2, 2.5, NAN},
                                       {3, 2, NAN},
                                       {4, 5, NAN},
                                       {1, NAN, 1},
                                       {2, NAN, 3},
                                       {3, NAN, 2},
                                       {4, NAN, 4},
                                       {NAN, 1, 4},
                                       {NAN, 2, 3},
                                       {NAN, 3, 1},
                                       {NAN, 4, 2}});
    CorrelationOptions options;
    options.pairwise = true;
    // These subjects give correlations of about 0.87, 0.8 and -0.8. The determinant, 1 + 2 * 0.87
    // * 0.8 * -0.8 - 0.76 - 0.64 - 0.64, is about -2.2, so at least one eigenvalue is negative.
    const efa::CorrelationResult result = Correlate(data, options);
    EXPECT_TRUE(result.smoothed);
    // This eigenvalue describes the matrix before smoothing; the roots of the returned matrix are
    // computed afresh below.
    EXPECT_LT(result.smallestEigenvalue, -0.5);
    EXPECT_TRUE((result.matrix.diagonal().array() == 1).all());
    // The eigenvalue solver reads only the lower triangle, so an asymmetry would go unnoticed
    // there and is checked first.
    EXPECT_EQ(result.matrix, result.matrix.transpose());
    const Eigen::VectorXd roots =
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(result.matrix).eigenvalues();
    EXPECT_GT(roots.minCoeff(), efa::kSmoothFloor / 2);
}

TEST(Correlate, SmoothingLeavesAPositiveDefiniteMatrixAlmostAsItIs) {
    // A matrix already well inside: only the rounding of the eigendecomposition changes it.
    Eigen::MatrixXd r(3, 3);
    r << 1, 0.3, -0.2, 0.3, 1, 0.45, -0.2, 0.45, 1;
    EXPECT_LT((efa::SmoothCorrelations(r) - r).cwiseAbs().maxCoeff(), 1e-15);
    // A singular listwise Pearson matrix is left singular, for the caller to refuse.
    const Eigen::MatrixXd collinear = Rows({{1, 2, 3}, {2, 4.5, 6.5}, {3, 5, 8}, {5, 1, 6}});
    // The third column is the sum of the first two, so one eigenvalue is zero in exact arithmetic.
    // Rounding can put it on either side of zero, which is why its absolute value is tested.
    const efa::CorrelationResult pearson = Correlate(collinear, {});
    EXPECT_FALSE(pearson.smoothed);
    EXPECT_LT(std::fabs(pearson.smallestEigenvalue), 1e-12);
}

TEST(Correlate, RefusesNamingTheVariables) {
    struct Case {
        const char* name;
        Eigen::MatrixXd data;
        CorrelationOptions options;
        // Indices count from 0 while the messages count from 1: index 1 is "variable 2". `second`
        // is -1 when a single variable is to blame, even if the fault shows only within a pair.
        int first, second;
        std::string message;
    };
    CorrelationOptions pairwise;
    pairwise.pairwise = true;
    CorrelationOptions tetrachoric;
    tetrachoric.kind = CorrelationKind::Tetrachoric;
    CorrelationOptions polychoric;
    polychoric.kind = CorrelationKind::Polychoric;
    polychoric.pairwise = true;
    // The second column has 30 distinct values, over the limit of 20 in the message; the first has
    // two, so only the second can be refused.
    Eigen::MatrixXd manyValues(30, 2);
    for (int s = 0; s < 30; ++s) manyValues.row(s) << s % 2, s;
    // In the cases constant within a pair, the second column does vary, 5, 5, 5, 1, but the
    // subject with the 1 lacks the first variable, so the pair sees only fives.
    const std::vector<Case> cases{
        {"constant", Rows({{1, 4}, {2, 4}, {3, 4}}), {}, 1, -1, "variable 2 is constant"},
        {"missing without pairwise",
         Rows({{1, 4}, {NAN, 5}, {3, 7}}),
         {},
         0,
         -1,
         "variable 1 has missing values"},
        {"too few in a pair", Rows({{1, NAN}, {2, 5}, {3, 7}, {NAN, 1}}), pairwise, 0, 1,
         "variable 1 and variable 2: only 2 subjects"},
        {"constant within a pair", Rows({{1, 5}, {2, 5}, {3, 5}, {NAN, 1}}), pairwise, 1, -1,
         "variable 1 and variable 2: variable 2 is constant"},
        {"polychoric constant within a pair", Rows({{1, 5}, {2, 5}, {3, 5}, {NAN, 1}}), polychoric,
         1, -1, "variable 1 and variable 2: variable 2 holds a single value"},
        {"tetrachoric of three values", Rows({{0, 1}, {1, 2}, {0, 3}, {1, 1}}), tetrachoric, 1, -1,
         "variable 2 holds 3 distinct values"},
        {"polychoric of a measurement", manyValues, polychoric, 1, -1,
         "variable 2 holds more than 20 distinct values"},
        {"infinite", Rows({{1, 4}, {2, INFINITY}, {3, 5}}), pairwise, 1, -1,
         "variable 2 holds an infinite value"},
        {"no values", Rows({{1, NAN}, {2, NAN}, {3, NAN}}), pairwise, 1, -1,
         "variable 2 has no values"},
    };
    for (const Case& c : cases) {
        try {
            Correlate(c.data, c.options);
            // Reached only if Correlate returns. An exception of another type is not caught here,
            // and the test framework reports it as a failure.
            ADD_FAILURE() << c.name << ": no refusal";
        } catch (const efa::CorrelationError& error) {
            EXPECT_EQ(error.first, c.first) << c.name;
            EXPECT_EQ(error.second, c.second) << c.name;
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

TEST(LooksOrdinal, IntegersWithFewValues) {
    struct Case {
        Eigen::MatrixXd data;
        int maxCategories;
        bool ordinal;
    };
    // A missing value does not count against a table, but a fraction or an infinity in one column
    // rejects it all. The limit is inclusive: the first column's four values 1, 5, 3, 2 exceed 3,
    // while the values 1, 2, 3 just meet it.
    const std::vector<Case> cases{
        {Rows({{1, 0}, {5, 1}, {3, NAN}, {2, 1}}), 10, true},
        {Rows({{1, 0}, {5, 1}, {3.5, 0}, {2, 1}}), 10, false},
        {Rows({{1, 0}, {5, 1}, {3, 0}, {2, 1}}), 3, false},
        {Rows({{1, 0}, {2, 1}, {3, 0}, {2, 1}}), 3, true},
        {Rows({{1, 0}, {2, 1}, {INFINITY, 0}, {2, 1}}), 10, false},
    };
    for (const Case& c : cases) EXPECT_EQ(efa::LooksOrdinal(c.data, c.maxCategories), c.ordinal);
}

}  // namespace
