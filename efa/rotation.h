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

struct RotationOptions {
    RotationMethod method = RotationMethod::Oblimin;
    bool normalize = true;   // Kaiser normalisation of the rows before, undone after
    double gamma = 0;        // oblimin's gamma (0: quartimin)
    double delta = 0.01;     // geomin's delta
    double power = 4;        // promax's power
    int randomStarts = 10;   // geomin: starts besides the identity
    std::uint64_t seed = 1;  // of the random starts (core::RandomStream)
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
