// Rotations of a factor pattern by the gradient projection algorithm (Jennrich 2001, 2002;
// Bernaards and Jennrich 2005), and promax.
#pragma once

#include <cstdint>

#include <Eigen/Core>

#include "efa/convergence.h"

namespace efa {

enum class RotationMethod {
    None,
    Varimax,
    Quartimax,
    Equamax,
    Promax,
    Oblimin,
    Quartimin,
    GeominT,
    GeominQ
};

// True for the methods whose factors may correlate.
bool IsOblique(RotationMethod method);

// A start has converged when the norm of the projected gradient is at most this times
// max(1, the norm of the unprojected gradient). The gradient is a sum of p products per entry,
// so at the exact solution its computed value is still a few p ulp of its size; the projected part
// is the difference of two such matrices. 1e-10 leaves room for p in the tens of thousands and is
// still five orders below the 1e-5 absolute that rotation programs commonly stop at.
constexpr double kRotationGradientTolerance = 1.0e-12;
// Generous for any rotation converged to the tolerance above: the slowest seen take a few
// thousand iterations.
constexpr int kRotationMaxIterations = 100000;
// A geomin start reaches the best criterion when its criterion is within this times max(1, |best|)
// of the best: converged starts at one solution agree to about the tolerance squared, far closer,
// and distinct local minima differ far more.
constexpr double kStartsAtBestTolerance = 1.0e-9;

struct RotationOptions {
    RotationMethod method = RotationMethod::Oblimin;
    bool normalize = true;   // Kaiser normalisation of the rows before, undone after
    double gamma = 0;        // oblimin's gamma (0: quartimin)
    double delta = 0.01;     // geomin's delta
    double power = 4;        // promax's power
    int randomStarts = 10;   // geomin: starts besides the identity
    std::uint64_t seed = 1;  // of the random starts (core::RandomStream)
    int maxIterations = kRotationMaxIterations;  // of each start's gradient projection
};

// pattern: p x k; structure = pattern * phi; phi: k x k factor correlations (the identity for
// orthogonal methods and None); transform: T with pattern = loadings * inverse(T') (oblique)
// or loadings * T (orthogonal). Factors ordered by the variance they account for, each signed
// so that its loadings sum positive. startsAtBest/starts: for geomin, how many of the starts
// reached the best criterion found, of how many (1 of 1 for the others).
struct Rotation {
    Eigen::MatrixXd pattern;
    Eigen::MatrixXd structure;
    Eigen::MatrixXd phi;
    Eigen::MatrixXd transform;
    Convergence convergence;
    int startsAtBest = 1;
    int starts = 1;
};

Rotation RotateLoadings(const Eigen::MatrixXd& loadings, const RotationOptions& options);

}  // namespace efa
