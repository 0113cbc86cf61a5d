// The whole analysis of `korvant efa` as a function of its options: the correlations, the
// number of factors, the extraction, the rotation, the fit, the scores and the bootstrap.
// Refusals are interchange::InterchangeError (sysexits.h status, a sentence saying why).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "core/progress.h"

#include "efa/bootstrap.h"
#include "efa/correlations.h"
#include "efa/extraction.h"
#include "efa/fit.h"
#include "efa/input.h"
#include "efa/rotation.h"
#include "efa/scores.h"
#include "efa/statistics.h"

namespace efa {

enum class FactorRule { Fixed, Parallel, Kaiser };

struct AnalysisOptions {
    CorrelationKind correlation = CorrelationKind::Pearson;
    bool autoCorrelation = false;  // polychoric when the data look ordinal, else Pearson
    MissingRule missing = MissingRule::Refuse;
    double correction = 0;  // added to the empty cells of a polychoric table
    FactorRule factorRule = FactorRule::Parallel;
    int factors = 0;         // with FactorRule::Fixed
    int replications = 100;  // parallel analysis
    ExtractionMethod extraction = ExtractionMethod::Minres;
    RotationOptions rotation;  // oblimin, Kaiser-normalised, by default
    ScoreMethod scores = ScoreMethod::Regression;
    int bootstrap = 0;  // resamples; 0: none
    std::uint64_t seed = 1;
    int threads = 1;  // the results are the same at any count
};

struct AnalysisResult {
    CorrelationKind correlationKind = CorrelationKind::Pearson;
    CorrelationResult correlations;
    // The N behind the fit statistics: the subjects analysed, or under pairwise deletion the
    // harmonic mean of the pair counts.
    double fitSubjects = 0;
    Adequacy adequacy;
    std::optional<Sphericity> sphericity;
    Eigen::VectorXd eigenvalues;         // of the correlation matrix, decreasing
    Eigen::VectorXd reducedEigenvalues;  // of the reduced matrix (SMCs on the diagonal)
    Eigen::VectorXd percentiles;         // parallel analysis (--factors parallel), else empty
    int factors = 0;
    std::string factorReason;  // a sentence: why this many
    Extraction extraction;
    Rotation rotation;
    Eigen::VectorXd ssLoadings, proportion, cumulative;  // per rotated factor
    Eigen::VectorXd communalities, uniquenesses;         // of the extraction
    Eigen::MatrixXd residuals;                           // observed minus reproduced
    FitStatistics fit;
    Eigen::MatrixXd scoreWeights;  // p x k; empty for a matrix input
    Eigen::MatrixXd scores;        // n x k, NaN for a subject with a missing value
    std::optional<BootstrapResult> bootstrap;
    std::vector<std::string> warnings;  // sentences for stderr, the summary and the page
};

// Who watches the analysis: Step names the part about to run (for a progress line), Note is a
// sentence the user must see (the chosen number of factors and why, every warning). The long
// parts (the correlations, parallel analysis, the extraction, the rotation, the bootstrap) are
// handed it as their core::Progress: they count their items done through it and poll it, so that a
// watcher that throws the user break from Poll ends the analysis.
class AnalysisWatcher : public core::Progress {
  public:
    virtual void Step(const std::string& /*what*/) {}
    virtual void Note(const std::string& /*sentence*/) {}
};

// input: as ReadInput gives it.
AnalysisResult Analyse(const Input& input, const AnalysisOptions& options,
                       AnalysisWatcher& watcher);

// The subjects per pair of variables (i > j) under pairwise deletion, as the output tells them.
struct PairCountSummary {
    int minimum = 0;
    double median = 0;  // of an even number of pairs, the mean of the middle two
    int maximum = 0;
};
PairCountSummary SummarisePairCounts(const Eigen::MatrixXi& counts);

// Names as the options and the output spell them.
const char* CorrelationName(CorrelationKind kind);
const char* ExtractionName(ExtractionMethod method);
const char* RotationName(RotationMethod method);
const char* ScoreName(ScoreMethod method);
const char* MissingName(MissingRule rule);

}  // namespace efa
