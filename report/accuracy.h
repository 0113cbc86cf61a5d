// How exact the program's solution is. The roots come from 25 power iterations each, which
// leave the vectors of close roots mixed, and varimax stops when no pair needs a rotation of
// 0.0175 radians; both are measured here against solutions computed to full accuracy.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "efa/statistics.h"

namespace report {

// An angle between a program's vector and the exact one above this many degrees is reported
// as mixing.
constexpr double kMixedAngleDegrees = 1.0;

// Root k of the program against the k-th largest exact eigenpair of the analysed matrix S.
// With v the program's loadings column scaled to unit length and u the exact unit vector:
//   angle = atan2(|v - (v'u) u|, |v'u|), in degrees (the sign of a vector is arbitrary);
//   residual = |S v - lambda v| with lambda the program's root.
// `mixedWith` is the 0-based index of the exact root other than k on which v has its largest
// component (-1 with a single variable).
struct RootCheck {
    double programRoot = 0;
    double exactRoot = 0;
    double angleDegrees = 0;
    double residual = 0;
    int mixedWith = -1;
};
std::vector<RootCheck> CheckRoots(const Eigen::MatrixXd& analysed, const efa::Spectrum& exact,
                                  const Eigen::VectorXd& programRoots,
                                  const Eigen::MatrixXd& programLoadings);

// Kaiser-normalised varimax criterion of a pattern A (n x m) whose rows have the communalities
// h(i)^2 of the unrotated pattern: with b(i,j) = A(i,j) / h(i),
//   V = sum over j of [ (1/n) sum_i b(i,j)^4 - ((1/n) sum_i b(i,j)^2)^2 ].
double VarimaxCriterion(const Eigen::MatrixXd& pattern, const Eigen::VectorXd& rowLengths);

// The same pairwise rotation as the program's (Kaiser normalisation, pairs (1,2), (1,3), ...,
// (m-1,m), the quarter-angle of the best rotation of each pair), with exact pi, every nonzero
// angle applied and cycles repeated until no pair needs more than kConvergedAngle radians.
constexpr double kConvergedAngle = 1.0e-13;
constexpr int kMaxConvergedCycles = 10000;
struct ConvergedVarimax {
    Eigen::MatrixXd pattern;
    int cycles = 0;
    bool converged = false;
};
ConvergedVarimax FullyConvergedVarimax(const Eigen::MatrixXd& unrotated);

struct VarimaxCheck {
    double programCriterion = 0;
    double convergedCriterion = 0;
    double largestDifference = 0;  // over all loadings, columns matched in order and sign
    int cycles = 0;
    bool converged = false;
};
VarimaxCheck CheckVarimax(const Eigen::MatrixXd& unrotated, const Eigen::MatrixXd& rotated);

// The program's solution end to end against the exact principal-components solution with the
// same number of factors K: the loadings u_k sqrt(lambda_k) of the K largest exact eigenpairs,
// rotated by FullyConvergedVarimax.
//   largestDifference: over all stage-4 loadings, columns matched up to order and sign;
//   largestAngleDegrees: the largest principal angle between the space the program's unrotated
//     loadings span and the one of the K leading exact eigenvectors, asin of the largest
//     singular value of (I - U U') Q with Q an orthonormal basis of the program's loadings.
// Not defined (false) when one of the K exact roots is not positive, so that it has no loadings.
struct EndToEndCheck {
    bool defined = false;
    double largestDifference = 0;
    double largestAngleDegrees = 0;
};
EndToEndCheck CheckEndToEnd(const efa::Spectrum& exact, const Eigen::MatrixXd& unrotated,
                            const Eigen::MatrixXd& rotated);

}  // namespace report
