/*
 * Analyse turns an input, raw values or a ready correlation matrix, into one filled
 * AnalysisResult. Its steps run in a fixed order because later ones read the fields that earlier
 * ones set: correlations and N, eigenvalues, the number of factors, extraction, rotation, warnings
 * and variances, residuals and fit, then scores and bootstrap where raw values exist. Most helpers
 * above it are thin adapters that copy options into the structures of the numeric modules, and the
 * bootstrap reuses three of them on its resamples. Refusals leave as InterchangeError, while
 * doubtful results go on with a warning.
 */
#include "efa/analysis.h"

#include <sysexits.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <stdexcept>

#include "core/threadpool.h"
#include "efa/factorcount.h"
#include "efa/parallel.h"
#include "interchange/interchange.h"

namespace efa {

namespace {

using interchange::InterchangeError;

// An eigenvalue of 1 is the variance of one standardised variable, so a factor below it accounts
// for less than a single variable does.
constexpr double kKaiserThreshold = 1.0;
// NaN is unequal even to itself, so a missing score has to be found with std::isnan or hasNaN, not
// with ==.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// Four significant digits for the messages: 66.6667 reads "66.67". The longest results, such as
// -1.235e-308, fit the buffer with room to spare.
std::string Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// Components analyse the correlation matrix as it is, common factors the reduced one. The answer
// steers the factor limit, the eigenvalues compared and the fit.
bool IsPrincipalComponents(const AnalysisOptions& options) {
    return options.extraction == ExtractionMethod::Pca;
}

// The largest number of factors the model identifies: for the common-factor methods the
// largest k with (p - k)^2 >= p + k (no more parameters than correlations), for principal
// components p.
int MostFactors(int p, bool principalComponents) {
    if (principalComponents) return p;
    // Each turn tests k + 1, so k is the last count that passed. For p = 6 three factors pass (9
    // >= 9) and four fail (4 < 10), which gives 3. For p = 2 even one fails (1 < 3), and
    // CountFactors refuses the 0.
    int k = 0;
    while (k + 1 < p && (p - k - 1) * (p - k - 1) >= p + k + 1) ++k;
    return k;
}

// A kind the user named passes through without a note. Under auto the data decide, and the note
// tells which way and why, since the choice changes all later numbers.
CorrelationKind ChosenKind(const Input& input, const AnalysisOptions& options,
                           AnalysisWatcher& watcher) {
    if (!options.autoCorrelation) return options.correlation;
    const bool ordinal = LooksOrdinal(input.values);
    const CorrelationKind kind = ordinal ? CorrelationKind::Polychoric : CorrelationKind::Pearson;
    const std::string why = ordinal ? "every variable holds at most 10 distinct integer values"
                                    : "some variable holds more than 10 distinct values or a "
                                      "value that is not an integer";
    watcher.Note(std::string("correlations: ") + CorrelationName(kind) + " (--cor auto: " + why +
                 ")");
    return kind;
}

// A given matrix carries no counts of its own, so each pair is credited with the input's one
// number of subjects; the convergence fields keep their defaults.
CorrelationResult MatrixAsGiven(const Input& input) {
    CorrelationResult given;
    given.matrix = input.matrix;
    const auto p = input.matrix.rows();
    given.pairCounts = Eigen::MatrixXi::Constant(p, p, static_cast<int>(input.subjects));
    return given;
}

// Threads and progress are parameters rather than taken from the options, because a bootstrap
// resample runs this on one thread and without a watcher. Listwise and refuse look alike from
// here: only pairwise deletion sets a flag.
CorrelationResult Correlations(const Eigen::MatrixXd& values, CorrelationKind kind,
                               const AnalysisOptions& options, int threads,
                               core::Progress* progress) {
    CorrelationOptions correlation;
    correlation.kind = kind;
    correlation.pairwise = options.missing == MissingRule::Pairwise;
    correlation.correction = options.correction;
    correlation.threads = threads;
    return Correlate(values, correlation, progress);
}

// The harmonic mean of the counts of the pairs i > j: it weighs the scarce pairs, whose
// correlations are the least certain, more than the arithmetic mean would.
double HarmonicPairCount(const Eigen::MatrixXi& counts) {
    // Two pairs with 100 and 50 subjects give 2 / (0.01 + 0.02) = 66.7, where the arithmetic mean
    // is 75. The counts must be above zero for the reciprocals to be finite.
    double reciprocals = 0;
    long long pairs = 0;
    for (Eigen::Index i = 0; i < counts.rows(); ++i) {
        for (Eigen::Index j = 0; j < i; ++j) {
            reciprocals += 1.0 / counts(i, j);
            ++pairs;
        }
    }
    return static_cast<double>(pairs) / reciprocals;
}

// Relies on the eigenvalues being in decreasing order, the smallest last. The bound is relative to
// the largest eigenvalue, and a negative smallest one is refused too. The test is written as
// "large enough, return", so a NaN also ends in the refusal.
void RefuseSingular(const AnalysisResult& result) {
    const Eigen::VectorXd& values = result.eigenvalues;
    const double smallest = values(values.size() - 1);
    if (smallest > kSingularRatio * values(0)) return;
    throw InterchangeError(EX_DATAERR, "the correlation matrix is singular (smallest eigenvalue " +
                                           Text(smallest) +
                                           "): a variable is a linear combination of others or "
                                           "constant; leave it out with --vars");
}

// Applies the chosen rule, then fits its answer to what the model allows. Result.eigenvalues and,
// for common factors, result.reducedEigenvalues must be set before the call. On return
// result.factors lies between 1 and MostFactors, and factorReason tells of any adjustment.
void CountFactors(const AnalysisOptions& options, long long subjects, int p, AnalysisResult& result,
                  AnalysisWatcher& watcher) {
    const bool pca = IsPrincipalComponents(options);
    // The observed eigenvalues must come from the same sort of matrix as the random ones below:
    // full for components, reduced for common factors. Mixing them would compare different scales.
    const Eigen::VectorXd& observed = pca ? result.eigenvalues : result.reducedEigenvalues;
    // Only when it decides: for many variables its replications cost more than the analysis.
    if (options.factorRule == FactorRule::Parallel && subjects > p) {
        watcher.Step("parallel analysis");
        // Left empty when there are no more subjects than variables; the switch below takes that
        // emptiness as the sign to refuse.
        result.percentiles =
            pca ? ParallelPercentiles(subjects, p, options.replications, options.threads, &watcher)
                : ReducedParallelPercentiles(subjects, p, options.replications, options.threads,
                                             &watcher);
    }
    const std::string matrix = pca ? "the correlation matrix"
                                   : "the reduced matrix (squared multiple correlations on "
                                     "its diagonal)";
    switch (options.factorRule) {
        case FactorRule::Fixed:
            result.factors = options.factors;
            result.factorReason = "as asked (--factors " + std::to_string(options.factors) + ")";
            break;
        case FactorRule::Kaiser:
            // Counts on the full correlation matrix whatever the extraction, unlike parallel
            // analysis, which looks at the reduced one for common factors.
            result.factors = CountAtLeast(result.eigenvalues, kKaiserThreshold);
            result.factorReason = std::to_string(result.factors) +
                                  " eigenvalues of the correlation matrix are at least 1 "
                                  "(Kaiser's rule)";
            break;
        case FactorRule::Parallel:
            if (result.percentiles.size() == 0) {
                throw InterchangeError(EX_DATAERR,
                                       "parallel analysis needs more subjects than variables (" +
                                           std::to_string(subjects) + " for " + std::to_string(p) +
                                           "); give --factors K");
            }
            result.factors = ParallelSuggestion(observed, result.percentiles);
            result.factorReason = std::to_string(result.factors) + " eigenvalues of " + matrix +
                                  " exceed the 95th percentile of " +
                                  std::to_string(options.replications) +
                                  " random matrices of the same size (parallel analysis)";
            break;
    }
    // The limit is checked before the count is raised to one, so that too few variables are
    // refused rather than given a factor the model cannot identify.
    const int most = MostFactors(p, pca);
    if (most < 1) {
        throw InterchangeError(EX_DATAERR, std::to_string(p) +
                                               " variables identify no common factor; analyse "
                                               "more variables or use --extract pca");
    }
    if (result.factors > most) {
        // A number the user asked for is refused rather than changed silently; a number that a
        // rule suggested is cut. With 6 variables and common factors, --factors 4 ends here, while
        // a suggestion of 4 becomes 3.
        if (options.factorRule == FactorRule::Fixed) {
            throw InterchangeError(EX_DATAERR, std::to_string(result.factors) + " factors of " +
                                                   std::to_string(p) +
                                                   " variables are more than the model "
                                                   "identifies (at most " +
                                                   std::to_string(most) + ")");
        }
        result.factorReason += "; cut to " + std::to_string(most) +
                               ", the most that the model identifies for " + std::to_string(p) +
                               " variables";
        result.factors = most;
    }
    // A rule may find nothing above its threshold, but extraction needs at least one column of
    // loadings, so the analysis goes on with one and says so.
    if (result.factors < 1) {
        result.factorReason += "; one factor analysed, the fewest there can be";
        result.factors = 1;
    }
}

// The number of factors is passed apart from options.factors, which counts only under the fixed
// rule; here it is the number CountFactors settled on.
Extraction Extract(const Eigen::MatrixXd& correlations, const AnalysisOptions& options, int factors,
                   core::Progress* progress) {
    ExtractionOptions extraction;
    extraction.method = options.extraction;
    extraction.factors = factors;
    return ExtractFactors(correlations, extraction, progress);
}

// One factor has no rotation: its loadings stand as they are.
Rotation Rotate(const Eigen::MatrixXd& loadings, const AnalysisOptions& options, int threads,
                core::Progress* progress) {
    if (loadings.cols() > 1 && options.rotation.method != RotationMethod::None) {
        // A copy, so that the thread count can differ from the caller's: one inside the bootstrap,
        // all the allowed ones for the main solution.
        RotationOptions rotation = options.rotation;
        rotation.threads = threads;
        return RotateLoadings(loadings, rotation, progress);
    }
    Rotation unrotated;
    // Without rotation pattern and structure coincide, because the factors are uncorrelated (phi
    // is the identity). The later steps can then treat this like a rotated solution.
    unrotated.pattern = loadings;
    unrotated.structure = loadings;
    unrotated.phi = Eigen::MatrixXd::Identity(loadings.cols(), loadings.cols());
    unrotated.transform = unrotated.phi;
    // Nothing was iterated, but CheckConvergence would warn of a failed rotation if this were left
    // false.
    unrotated.convergence.converged = true;
    return unrotated;
}

// The correlations name variables by number ("variable 3"); the user knows them by label.
std::string WithLabels(const std::string& message, const std::vector<std::string>& labels) {
    // Static, so that the pattern is compiled once, on the first call.
    static const std::regex numbered("variable ([0-9]+)");
    std::string named;
    auto last = message.cbegin();
    for (std::sregex_iterator match(message.begin(), message.end(), numbered), end; match != end;
         ++match) {
        // Copies the text between the previous match and this one; last marks where the uncopied
        // part of the message begins.
        named.append(last, (*match)[0].first);
        // The messages count from 1 and the vector from 0: "variable 3" becomes labels[2] in
        // quotes. A number beyond the labels, or 0, whose subtraction wraps to a huge index, keeps
        // its original wording.
        const std::size_t index = std::stoul((*match)[1].str()) - 1;
        named += index < labels.size() ? "\"" + labels[index] + "\"" : match->str();
        last = (*match)[0].second;
    }
    // The tail after the last match, or the whole message if nothing matched.
    return named.append(last, message.cend());
}

// Keeps the two records in step: the list is part of the result, the note reaches the user while
// the analysis still runs.
void Warn(AnalysisResult& result, AnalysisWatcher& watcher, const std::string& sentence) {
    result.warnings.push_back(sentence);
    watcher.Note("warning: " + sentence);
}

// A polychoric pair whose likelihood had no interior maximum (a table with an empty cell, say)
// gives a correlation at or near its bound: the pairs are named, the first few of them.
void WarnOfPairsNotConverged(const Input& input, AnalysisResult& result, AnalysisWatcher& watcher) {
    constexpr int kPairsNamed = 5;
    const std::vector<Convergence>& pairs = result.correlations.pairConvergence;
    const int p = static_cast<int>(input.labels.size());
    std::string named;
    int notConverged = 0;
    // The order is (1,0), (2,0), (2,1), (3,0) and so on, so t and the two loops must advance
    // together, also past converged pairs. An empty list, as for a matrix input, ends the loops at
    // once and gives no warning.
    std::size_t t = 0;  // pair t is (i, j), i > j, row by row
    for (int i = 1; i < p; ++i)
        for (int j = 0; j < i && t < pairs.size(); ++j, ++t) {
            if (pairs[t].converged) continue;
            // The count runs on past the limit: with 7 such pairs, five are named, ", ..."
            // follows, and the sentence still says 7.
            if (++notConverged <= kPairsNamed) {
                named += (notConverged > 1 ? ", \"" : "\"") +
                         input.labels[static_cast<std::size_t>(i)] + "\" and \"" +
                         input.labels[static_cast<std::size_t>(j)] + "\"";
            }
        }
    if (notConverged == 0) return;
    Warn(result, watcher,
         std::to_string(notConverged) + " polychoric pair" + (notConverged > 1 ? "s" : "") +
             " reached no maximum of the likelihood inside (-1, 1) (" + named +
             (notConverged > kPairsNamed ? ", ..." : "") +
             "): their correlations lie at the bound and are not to be trusted");
}

// Needs both extraction and rotation finished, as it reads the convergence of each. Nothing here
// stops the analysis; the doubtful results stay in place and the warnings go with them.
void CheckConvergence(const Input& input, AnalysisResult& result, AnalysisWatcher& watcher,
                      const AnalysisOptions& options) {
    const Convergence& extraction = result.extraction.convergence;
    if (!extraction.converged) {
        Warn(result, watcher,
             std::string("the ") + ExtractionName(options.extraction) +
                 " extraction did not converge in " + std::to_string(extraction.iterations) +
                 " iterations (gradient norm " + Text(extraction.gradientNorm) + ")");
    }
    const Convergence& rotation = result.rotation.convergence;
    if (!rotation.converged) {
        Warn(result, watcher,
             std::string("the ") + RotationName(options.rotation.method) +
                 " rotation did not converge in " + std::to_string(rotation.iterations) +
                 " iterations (gradient norm " + Text(rotation.gradientNorm) + ")");
    }
    // The entries are indices from 0, shared by the labels, the communalities and the
    // uniquenesses.
    for (const int variable : result.extraction.heywoodVariables) {
        Warn(result, watcher,
             "Heywood case: the communality of \"" +
                 input.labels[static_cast<std::size_t>(variable)] + "\" is " +
                 Text(result.extraction.communalities(variable)) + ", at or above 1 (uniqueness " +
                 Text(result.extraction.uniquenesses(variable)) +
                 "); its loadings are not to be trusted");
    }
    WarnOfPairsNotConverged(input, result, watcher);
    if (result.correlations.smoothed) {
        Warn(result, watcher,
             "the correlation matrix was not positive definite (smallest eigenvalue " +
                 Text(result.correlations.smallestEigenvalue) +
                 "); it was smoothed: eigenvalues clipped and rescaled to a correlation matrix");
    }
}

// The variance each rotated factor accounts for: diag(Phi P' P), the column sums of squares
// for an orthogonal pattern.
void Variance(AnalysisResult& result, int p) {
    const Rotation& rotation = result.rotation;
    // Phi brings in the correlations between oblique factors. When it is the identity, the
    // diagonal is just each column's sum of squared loadings.
    const Eigen::MatrixXd product = rotation.phi * rotation.pattern.transpose() * rotation.pattern;
    result.ssLoadings = product.diagonal();
    // Standardised variables have a total variance of p, so a factor with 2.4 among 6 variables
    // accounts for 0.4 of it.
    result.proportion = result.ssLoadings / p;
    result.cumulative.resize(result.proportion.size());
    double sum = 0;
    for (Eigen::Index k = 0; k < result.proportion.size(); ++k) {
        sum += result.proportion(k);
        result.cumulative(k) = sum;
    }
}

// Each subject's scores, Z W, Z standardised by the means and standard deviations (divisor
// N - 1) of the values present; a subject with a missing value has none. The variables are
// summarised and the subjects scored a block at a time on the threads, so that Z is never held
// whole.
Eigen::MatrixXd Scores(const Eigen::MatrixXd& values, const Eigen::MatrixXd& weights, int threads) {
    const Eigen::Index n = values.rows();
    const Eigen::Index p = values.cols();
    core::ThreadPool pool(std::max(1, threads));
    Eigen::VectorXd mean(p), sd(p);
    // One task per variable, writing its own mean and sd entry and nothing else that is shared, so
    // the tasks need no lock.
    pool.Run(static_cast<int>(p), [&](int column) {
        const Eigen::Index j = column;
        double sum = 0;
        long long count = 0;
        for (Eigen::Index i = 0; i < n; ++i) {
            if (std::isnan(values(i, j))) continue;
            sum += values(i, j);
            ++count;
        }
        mean(j) = sum / static_cast<double>(count);
        // A second pass around the finished mean: summing squared deviations loses fewer digits
        // than subtracting two large raw sums.
        double squares = 0;
        for (Eigen::Index i = 0; i < n; ++i) {
            if (std::isnan(values(i, j))) continue;
            const double d = values(i, j) - mean(j);
            squares += d * d;
        }
        sd(j) = std::sqrt(squares / static_cast<double>(count - 1));
    });
    constexpr Eigen::Index kBlockSubjects = 4096;
    // Rounds up, so that a last partial block counts: 10000 subjects make 3 blocks, of 4096, 4096
    // and 1808 rows.
    const auto blocks = static_cast<int>((n + kBlockSubjects - 1) / kBlockSubjects);
    Eigen::MatrixXd scores(n, weights.cols());
    // Reads the means and deviations of all variables, so it must follow the first Run. The blocks
    // cover separate rows of scores and can be written side by side.
    pool.Run(blocks, [&](int block) {
        const Eigen::Index first = block * kBlockSubjects;
        const Eigen::Index count = std::min(kBlockSubjects, n - first);
        // Evaluated into a matrix rather than left as an expression, because it is used twice: for
        // the product and for the search for missing values.
        const Eigen::MatrixXd z =
            (values.middleRows(first, count).rowwise() - mean.transpose()).array().rowwise() /
            sd.transpose().array();
        // The product may go straight into its destination, since scores overlaps neither z nor
        // weights.
        scores.middleRows(first, count).noalias() = z * weights;
        // A missing value is still NaN after standardising. The whole row is then set, so a
        // subject has either scores on all factors or on none.
        for (Eigen::Index i = 0; i < count; ++i) {
            if (z.row(i).hasNaN()) scores.row(first + i).setConstant(kMissing);
        }
    });
    return scores;
}

BootstrapResult RunBootstrap(const Input& input, const AnalysisOptions& options,
                             const AnalysisResult& result, AnalysisWatcher& watcher) {
    // The solution on all subjects, in its rotated form, is what the resamples are set against.
    // Rotation must therefore be done before this is called.
    const Solution whole{result.rotation.pattern, result.rotation.phi};
    const CorrelationKind kind = result.correlationKind;
    const int factors = result.factors;
    // Each resample is analysed on one thread: the resamples are what run in parallel, and the
    // bootstrap alone tells the watcher of them.
    const Analysis analyse = [kind, factors, &options](const Eigen::MatrixXd& resample) {
        const CorrelationResult correlations = Correlations(resample, kind, options, 1, nullptr);
        const Extraction extraction = Extract(correlations.matrix, options, factors, nullptr);
        const Rotation rotation = Rotate(extraction.loadings, options, 1, nullptr);
        return Solution{rotation.pattern, rotation.phi};
    };
    BootstrapOptions bootstrap;
    bootstrap.resamples = options.bootstrap;
    bootstrap.seed = options.seed;
    bootstrap.threads = options.threads;
    return Bootstrap(input.values, whole, analyse, bootstrap, &watcher);
}

}  // namespace

// Reads the cells below the diagonal, so each pair counts once and the diagonal stays out. With
// fewer than two variables there are no pairs and the summary is all zeros.
PairCountSummary SummarisePairCounts(const Eigen::MatrixXi& counts) {
    std::vector<int> pairs;
    for (Eigen::Index i = 0; i < counts.rows(); ++i) {
        for (Eigen::Index j = 0; j < i; ++j) pairs.push_back(counts(i, j));
    }
    if (pairs.empty()) return {};
    std::sort(pairs.begin(), pairs.end());
    const std::size_t m = pairs.size();
    // Dividing by 2.0 keeps the half: counts 80, 90, 95 and 100 have the median (90 + 95) / 2 =
    // 92.5.
    const double median = m % 2 ? pairs[m / 2] : (pairs[m / 2 - 1] + pairs[m / 2]) / 2.0;
    return {pairs.front(), median, pairs.back()};
}

// The switch has no default, so a compiler that checks enumerations can point at a kind added
// without a name. The same holds for the other name functions below.
const char* CorrelationName(CorrelationKind kind) {
    switch (kind) {
        case CorrelationKind::Pearson:
            return "pearson";
        case CorrelationKind::Spearman:
            return "spearman";
        case CorrelationKind::Polychoric:
            return "polychoric";
        case CorrelationKind::Tetrachoric:
            return "tetrachoric";
    }
    return "";
}

const char* ExtractionName(ExtractionMethod method) {
    switch (method) {
        case ExtractionMethod::Minres:
            return "minres";
        case ExtractionMethod::Uls:
            return "uls";
        case ExtractionMethod::Pa:
            return "pa";
        case ExtractionMethod::Ml:
            return "ml";
        case ExtractionMethod::Pca:
            return "pca";
    }
    return "";
}

const char* RotationName(RotationMethod method) {
    switch (method) {
        case RotationMethod::None:
            return "none";
        case RotationMethod::Varimax:
            return "varimax";
        case RotationMethod::Quartimax:
            return "quartimax";
        case RotationMethod::Equamax:
            return "equamax";
        case RotationMethod::Promax:
            return "promax";
        case RotationMethod::Oblimin:
            return "oblimin";
        case RotationMethod::Quartimin:
            return "quartimin";
        case RotationMethod::GeominT:
            return "geominT";
        case RotationMethod::GeominQ:
            return "geominQ";
    }
    return "";
}

const char* ScoreName(ScoreMethod method) {
    switch (method) {
        case ScoreMethod::Regression:
            return "regression";
        case ScoreMethod::Bartlett:
            return "bartlett";
        case ScoreMethod::Anderson:
            return "anderson";
        case ScoreMethod::TenBerge:
            return "tenberge";
    }
    return "";
}

const char* MissingName(MissingRule rule) {
    switch (rule) {
        case MissingRule::Refuse:
            return "refuse";
        case MissingRule::Listwise:
            return "listwise";
        case MissingRule::Pairwise:
            return "pairwise";
    }
    return "";
}

AnalysisResult Analyse(const Input& input, const AnalysisOptions& options,
                       AnalysisWatcher& watcher) {
    AnalysisResult result;
    const int p = static_cast<int>(input.labels.size());
    watcher.Step("correlations");
    try {
        // For a matrix input correlationKind keeps its initial value, as nothing was computed from
        // data.
        if (input.isMatrix) {
            result.correlations = MatrixAsGiven(input);
        } else {
            result.correlationKind = ChosenKind(input, options, watcher);
            result.correlations = Correlations(input.values, result.correlationKind, options,
                                               options.threads, &watcher);
        }
    } catch (const CorrelationError& refusal) {
        // Caught here because the labels are known at this level; the numbered message is
        // rewritten before it reaches the user.
        throw InterchangeError(EX_DATAERR, WithLabels(refusal.what(), input.labels));
    }
    const Eigen::MatrixXd& r = result.correlations.matrix;
    result.fitSubjects = options.missing == MissingRule::Pairwise && !input.isMatrix
                             ? HarmonicPairCount(result.correlations.pairCounts)
                             : static_cast<double>(input.subjects);
    // Rounded down for the steps that take a whole number of subjects: a harmonic mean of 66.67
    // becomes 66 for Bartlett's test and parallel analysis, while ComputeFit gets the unrounded
    // value.
    const auto subjects = static_cast<long long>(std::floor(result.fitSubjects));
    if (options.missing == MissingRule::Pairwise && !input.isMatrix) {
        watcher.Note("pairwise deletion: the fit statistics take N = " + Text(result.fitSubjects) +
                     ", the harmonic mean of the pairs' subject counts");
    }
    result.adequacy = SamplingAdequacy(r);
    result.sphericity = BartlettTest(result.adequacy.determinant, p, subjects);
    result.eigenvalues = ExactEigenvalues(r);
    // Placed before the reduced eigenvalues, since squared multiple correlations are defined
    // through the inverse of the matrix, which a singular one lacks.
    RefuseSingular(result);
    result.reducedEigenvalues = ReducedEigenvalues(r);

    watcher.Step("number of factors");
    CountFactors(options, subjects, p, result, watcher);
    watcher.Note(std::to_string(result.factors) +
                 (result.factors == 1 ? " factor: " : " factors: ") + result.factorReason);

    watcher.Step("extraction");
    try {
        result.extraction = Extract(r, options, result.factors, &watcher);
    } catch (const std::invalid_argument& refusal) {
        // Only std::invalid_argument is turned into a refusal; another exception, such as one a
        // watcher throws to end the analysis, passes through.
        throw InterchangeError(EX_DATAERR, refusal.what());
    }
    result.communalities = result.extraction.communalities;
    result.uniquenesses = result.extraction.uniquenesses;
    watcher.Step("rotation");
    result.rotation = Rotate(result.extraction.loadings, options, options.threads, &watcher);
    CheckConvergence(input, result, watcher, options);
    Variance(result, p);
    const Eigen::MatrixXd& loadings = result.extraction.loadings;
    // The unrotated loadings suffice, because rotation leaves the reproduced correlations
    // unchanged. The diagonal holds what the factors leave of each variable: a communality of 0.64
    // leaves 0.36.
    result.residuals = r - loadings * loadings.transpose();
    result.fit = ComputeFit(r, loadings, result.uniquenesses, result.fitSubjects,
                            IsPrincipalComponents(options));

    // Scores need the subjects' own values, which a matrix input does not have. The weights use
    // the rotated pattern, so the scores belong to the rotated factors.
    if (!input.isMatrix) {
        watcher.Step("scores");
        result.scoreWeights = ScoreWeights(r, result.rotation.pattern, result.rotation.phi,
                                           result.uniquenesses, options.scores);
        result.scores = Scores(input.values, result.scoreWeights, options.threads);
    }
    if (options.bootstrap > 0 && !input.isMatrix) {
        watcher.Step("bootstrap");
        result.bootstrap = RunBootstrap(input, options, result, watcher);
        // The failures are known only now, so this warning comes after those of CheckConvergence.
        if (result.bootstrap->failed > 0) {
            Warn(result, watcher,
                 std::to_string(result.bootstrap->failed) + " of " +
                     std::to_string(options.bootstrap) +
                     " bootstrap resamples could not be analysed and were left out");
        }
    }
    return result;
}

}  // namespace efa
