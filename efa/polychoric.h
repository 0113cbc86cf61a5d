// The two-step polychoric correlation of one contingency table: the thresholds from the
// table's margins, then the correlation that maximises the bivariate-normal likelihood of the
// table given them.
//
//   thresholds   t_i = Phi^-1(cumulative proportion of categories 1..i), i = 1..r-1, with
//                t_0 = -inf and t_r = +inf (the same for the columns, s_j);
//   cell         P_ij(rho) = Phi2(t_i, s_j) - Phi2(t_i-1, s_j) - Phi2(t_i, s_j-1)
//                + Phi2(t_i-1, s_j-1), 1-based categories;
//   likelihood   l(rho) = sum n_ij ln P_ij(rho), its score and curvature from the density and
//                its derivative in rho at the same corners (dPhi2/drho is the density).
//
// The maximum is the root of the score, found by Newton's method on it kept inside a bracket
// [lo, hi] with score(lo) > 0 > score(hi), from rho = 0, until a step is at most
// kPolychoricStep. A step that would leave the bracket, one where the curvature is not negative
// and one not half the step before the last is a bisection instead (Numerical Recipes' rtsafe).
// A likelihood still rising at |rho| = kPolychoricBound, or one gone flat in double arithmetic
// on the way there (a 2 x 2 table with an empty cell, where the supremum is at +-1), ends not
// converged: the maximum must have a negative curvature.
#pragma once

#include <Eigen/Core>

#include "efa/convergence.h"

namespace efa {

// Newton's step shrinks quadratically: below 1e-10 the next would be below the 1e-15 or so to
// which the bivariate normal probabilities, and so the score, are known.
constexpr double kPolychoricStep = 1.0e-10;
constexpr int kPolychoricIterations = 200;
constexpr double kPolychoricBound = 1 - 1.0e-12;

struct PolychoricEstimate {
    double rho = 0;
    double standardError = 0;  // 1 / sqrt(-l''(rho)), the observed information; NaN if l'' >= 0
    // criterion: l(rho); gradientNorm: |score|; iterations: likelihood evaluations.
    Convergence convergence;
};

// counts: r x c (r, c >= 2) counts of a table with no empty row or column, the categories in
// increasing order; counts need not be integers. correction: added to the empty cells of the
// likelihood (the thresholds keep the uncorrected margins).
PolychoricEstimate EstimatePolychoric(const Eigen::MatrixXd& counts, double correction = 0);

// The thresholds of one margin (its counts in category order): size - 1 values.
Eigen::VectorXd MarginThresholds(const Eigen::VectorXd& margin);

}  // namespace efa
