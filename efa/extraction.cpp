#include "efa/extraction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <LBFGSB.h>
#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "core/fatalerror.h"
#include "efa/statistics.h"

namespace efa {

namespace {

// A variable is a Heywood case when its uniqueness is this close to the floor or below it.
constexpr double kHeywoodSlack = 1e-9;

// The smallest eigenvalue minres's starting loadings are scaled by.
constexpr double kSmallestStart = 0.01;

// L-BFGS-B stops when the objective changes by less than this relative amount in an iteration:
// a few units of rounding, where its line search can see no further decrease.
constexpr double kFlatObjective = 1e-15;

// Newton steps after L-BFGS-B: from a gradient of about 1e-8 each step squares its relative
// size, so two or three reach the floor; the rest are a margin.
constexpr int kNewtonSteps = 6;

Eigen::VectorXd SquaredMultipleCorrelations(const Eigen::MatrixXd& correlations) {
    const Eigen::MatrixXd inverse = correlations.llt().solve(
        Eigen::MatrixXd::Identity(correlations.rows(), correlations.cols()));
    return Eigen::VectorXd::Ones(correlations.rows()) - inverse.diagonal().cwiseInverse();
}

// The leading k eigenvectors of `symmetric` scaled by the square roots of their eigenvalues
// (those below 0 taken as 0): the loadings that best reproduce it in least squares.
Eigen::MatrixXd LeadingLoadings(const Eigen::MatrixXd& symmetric, int k) {
    const Spectrum spectrum = ExactSpectrum(symmetric);
    Eigen::MatrixXd loadings = spectrum.vectors.leftCols(k);
    for (int f = 0; f < k; ++f) loadings.col(f) *= std::sqrt(std::max(spectrum.values(f), 0.0));
    return loadings;
}

// The principal axes of the common part L L': the same L L', factors uncorrelated and in
// decreasing order of their sums of squares, each signed so its loadings sum positive.
Eigen::MatrixXd PrincipalAxes(const Eigen::MatrixXd& loadings) {
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(loadings, Eigen::ComputeThinU);
    Eigen::MatrixXd axes = svd.matrixU() * svd.singularValues().asDiagonal();
    for (int f = 0; f < axes.cols(); ++f)
        if (axes.col(f).sum() < 0) axes.col(f) = -axes.col(f);
    return axes;
}

// The optimiser's objective, remembering the best point it was shown (the start until it is
// shown a lower value): the line search of the optimiser gives up (throws) when the objective
// no longer changes in double arithmetic, and then the best point seen is the answer. Each
// evaluation polls `progress`, when given.
template <typename Objective>
class TrackedObjective {
  public:
    TrackedObjective(Objective& objective, const Eigen::VectorXd& start, core::Progress* progress)
        : objective_(objective), bestX_(start), progress_(progress) {}
    double operator()(const Eigen::VectorXd& x, Eigen::VectorXd& gradient) {
        if (progress_ != nullptr) progress_->Poll();
        const double value = objective_(x, gradient);
        ++evaluations_;
        if (value < bestValue_) {
            bestValue_ = value;
            bestX_ = x;
        }
        return value;
    }
    const Eigen::VectorXd& BestX() const { return bestX_; }
    int Evaluations() const { return evaluations_; }

  private:
    Objective& objective_;
    double bestValue_ = std::numeric_limits<double>::infinity();
    Eigen::VectorXd bestX_;
    core::Progress* progress_;
    int evaluations_ = 0;
};

// The largest component of the gradient projected on the box [lower, upper].
double ProjectedGradientNorm(const Eigen::VectorXd& x, const Eigen::VectorXd& gradient,
                             const Eigen::VectorXd& lower, const Eigen::VectorXd& upper) {
    double largest = 0;
    for (Eigen::Index i = 0; i < x.size(); ++i)
        largest =
            std::max(largest, std::fabs(std::clamp(x(i) - gradient(i), lower(i), upper(i)) - x(i)));
    return largest;
}

// The Newton step on the free variables (those not held by a bound): H d = -g with the
// objective's analytic Hessian, by Cholesky; no step (zero) where H is not positive definite
// there, as away from a minimum.
template <typename Objective>
Eigen::VectorXd NewtonStep(const Objective& objective, const Eigen::VectorXd& x,
                           const Eigen::VectorXd& gradient, const Eigen::VectorXd& lower,
                           const Eigen::VectorXd& upper) {
    std::vector<Eigen::Index> free;
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        const bool heldBelow = x(i) <= lower(i) && gradient(i) > 0;
        const bool heldAbove = x(i) >= upper(i) && gradient(i) < 0;
        if (!heldBelow && !heldAbove) free.push_back(i);
    }
    const Eigen::MatrixXd hessian = objective.Hessian(x);
    const Eigen::Index n = static_cast<Eigen::Index>(free.size());
    Eigen::MatrixXd freeHessian(n, n);
    Eigen::VectorXd freeGradient(n);
    for (Eigen::Index a = 0; a < n; ++a) {
        freeGradient(a) = gradient(free[a]);
        for (Eigen::Index b = 0; b < n; ++b) freeHessian(a, b) = hessian(free[a], free[b]);
    }
    Eigen::VectorXd step = Eigen::VectorXd::Zero(x.size());
    const Eigen::LLT<Eigen::MatrixXd> cholesky(freeHessian);
    if (cholesky.info() != Eigen::Success) return step;
    const Eigen::VectorXd freeStep = cholesky.solve(-freeGradient);
    for (Eigen::Index a = 0; a < n; ++a) step(free[a]) = freeStep(a);
    return step;
}

// L-BFGS-B (LBFGS++) on the box [lower, upper] from x, to where its line search can no longer
// see the objective fall (the objective is then flat to double precision while its gradient is
// still about 1e-8). x is left at the best point; the convergence counts the iterations.
template <typename Objective>
Convergence Descend(Objective& objective, Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                    const Eigen::VectorXd& upper, core::Progress* progress) {
    LBFGSpp::LBFGSBParam<double> param;
    param.epsilon = kGradientTolerance;
    param.epsilon_rel = 0;
    param.past = 1;
    param.delta = kFlatObjective;
    param.max_iterations = kMaxIterations;
    LBFGSpp::LBFGSBSolver<double> solver(param);
    TrackedObjective<Objective> tracked(objective, x, progress);
    Convergence convergence;
    double value = 0;
    Eigen::VectorXd point = x;
    try {
        convergence.iterations = solver.minimize(tracked, point, value, lower, upper);
    } catch (const core::FatalError&) {
        throw;  // the user's break, from the poll
    } catch (const std::exception&) {
        // The line search found no lower value, or no direction of descent (the gradient is
        // down to rounding): the run ends at the best point it was shown, and the iterations
        // are counted by the objective's evaluations.
        convergence.iterations = tracked.Evaluations();
    }
    x = tracked.BestX();
    return convergence;
}

// Newton steps on the gradient itself (with the objective's analytic Hessian), from where
// Descend left x, for as long as each makes the projected gradient smaller: they take it to
// the floor of double arithmetic. Adds them to the iterations and states where x ended.
template <typename Objective>
void Polish(const Objective& objective, Eigen::VectorXd& x, const Eigen::VectorXd& lower,
            const Eigen::VectorXd& upper, Convergence& convergence) {
    Eigen::VectorXd gradient(x.size());
    convergence.criterion = objective(x, gradient);
    convergence.gradientNorm = ProjectedGradientNorm(x, gradient, lower, upper);
    for (int step = 0; step < kNewtonSteps && convergence.gradientNorm > 0; ++step) {
        const Eigen::VectorXd next =
            (x + NewtonStep(objective, x, gradient, lower, upper)).cwiseMax(lower).cwiseMin(upper);
        Eigen::VectorXd nextGradient(x.size());
        const double nextValue = objective(next, nextGradient);
        const double nextNorm = ProjectedGradientNorm(next, nextGradient, lower, upper);
        if (!(nextNorm < convergence.gradientNorm)) break;
        x = next;
        gradient = nextGradient;
        convergence.criterion = nextValue;
        convergence.gradientNorm = nextNorm;
        ++convergence.iterations;
    }
    convergence.tolerance = kGradientTolerance;
    convergence.converged = convergence.gradientNorm <= kGradientTolerance;
}

// sum over retained j < k <= l of c(j, l) w_jl w_jl', w_jl = v_j o v_l: the part of the
// Hessians of uls and ml that couples the retained eigenvectors with the others.
template <typename Coefficient>
Eigen::MatrixXd CrossTerms(const Spectrum& spectrum, int k, Coefficient c) {
    const Eigen::Index p = spectrum.values.size();
    Eigen::MatrixXd products(p, k * (p - k));
    Eigen::VectorXd weights(k * (p - k));
    Eigen::Index column = 0;
    for (Eigen::Index j = 0; j < k; ++j)
        for (Eigen::Index l = k; l < p; ++l, ++column) {
            products.col(column) = spectrum.vectors.col(j).cwiseProduct(spectrum.vectors.col(l));
            weights(column) = c(j, l);
        }
    return products * weights.asDiagonal() * products.transpose();
}

// Unweighted least squares on the uniquenesses: with A = R - diag(psi) and L its leading k
// eigenvectors scaled by the roots of their (non-negative) eigenvalues, the best loadings for
// psi,  f(psi) = 1/2 ||R - L L' - diag(psi)||^2 (every element, the diagonal too), and
// df/dpsi_i = -(R - L L' - diag(psi))_ii.
//
// With lambda, v the eigenvalues and eigenvectors of A, P = V_k V_k' and w_jl = v_j o v_l
// (elementwise), the Hessian is I - P o P - 2 sum over j <= k < l of
// lambda_j / (lambda_j - lambda_l) w_jl w_jl' (first-order perturbation of the eigenvectors;
// the pairs of retained vectors sum to P o P).
struct UlsObjective {
    const Eigen::MatrixXd& correlations;
    int k;
    Eigen::MatrixXd Hessian(const Eigen::VectorXd& psi) const {
        Eigen::MatrixXd reduced = correlations;
        reduced.diagonal() -= psi;
        const Spectrum spectrum = ExactSpectrum(reduced);
        const Eigen::MatrixXd retained = spectrum.vectors.leftCols(k);
        const Eigen::MatrixXd projector = retained * retained.transpose();
        Eigen::MatrixXd hessian = -projector.cwiseAbs2();
        hessian.diagonal().array() += 1;
        const Eigen::VectorXd& lambda = spectrum.values;
        hessian -= CrossTerms(spectrum, k, [&](Eigen::Index j, Eigen::Index l) {
            return 2 * lambda(j) / (lambda(j) - lambda(l));
        });
        return hessian;
    }
    Eigen::MatrixXd Loadings(const Eigen::VectorXd& psi) const {
        Eigen::MatrixXd reduced = correlations;
        reduced.diagonal() -= psi;
        return LeadingLoadings(reduced, k);
    }
    double operator()(const Eigen::VectorXd& psi, Eigen::VectorXd& gradient) const {
        const Eigen::MatrixXd loadings = Loadings(psi);
        Eigen::MatrixXd residual = correlations - loadings * loadings.transpose();
        residual.diagonal() -= psi;
        gradient = -residual.diagonal();
        return 0.5 * residual.squaredNorm();
    }
};

// Maximum likelihood on the uniquenesses (Joreskog's concentrated form): with theta the
// eigenvalues and V the eigenvectors of Psi^-1/2 R Psi^-1/2, the best loadings for psi are
// L = Psi^1/2 V_k diag(sqrt(max(theta_k - 1, 0))) and the discrepancy
// F = tr(S^-1 R) - ln|S^-1 R| - p (S = L L' + Psi) comes to sum over j > k of
// (theta_j - ln theta_j - 1); dF/dpsi_i = (L L' + Psi - R)_ii / psi_i^2.
//
// With q_i = sum over j <= k of (theta_j - 1) v_ji^2, M = V_k diag(theta_k) V_k', P = V_k V_k'
// and w_jl = v_j o v_l, the Hessian is
//   H_im = delta_im (2 / psi_i^3 - (q_i + 1) / psi_i^2)
//          - [(M o P)_im + sum over j <= k < l of c_jl (w_jl)_i (w_jl)_m] / (psi_i psi_m),
//   c_jl = (theta_j - 1)(theta_j + theta_l) / (theta_j - theta_l)
// (first-order perturbation of the eigenvectors of Psi^-1/2 R Psi^-1/2).
struct MlObjective {
    const Eigen::MatrixXd& correlations;
    int k;
    Eigen::MatrixXd Hessian(const Eigen::VectorXd& psi) const {
        const Eigen::VectorXd scale = psi.cwiseSqrt().cwiseInverse();
        const Spectrum spectrum =
            ExactSpectrum(scale.asDiagonal() * correlations * scale.asDiagonal());
        const Eigen::VectorXd& theta = spectrum.values;
        const Eigen::MatrixXd retained = spectrum.vectors.leftCols(k);
        const Eigen::MatrixXd projector = retained * retained.transpose();
        const Eigen::MatrixXd weighted =
            retained * theta.head(k).asDiagonal() * retained.transpose();
        const Eigen::VectorXd q = retained.cwiseAbs2() * (theta.head(k) - Eigen::VectorXd::Ones(k));
        Eigen::MatrixXd coupling =
            weighted.cwiseProduct(projector) +
            CrossTerms(spectrum, k, [&](Eigen::Index j, Eigen::Index l) {
                return (theta(j) - 1) * (theta(j) + theta(l)) / (theta(j) - theta(l));
            });
        const Eigen::VectorXd inverse = psi.cwiseInverse();
        Eigen::MatrixXd hessian = -(inverse.asDiagonal() * coupling * inverse.asDiagonal());
        for (Eigen::Index i = 0; i < psi.size(); ++i)
            hessian(i, i) += 2 * std::pow(inverse(i), 3) - (q(i) + 1) * inverse(i) * inverse(i);
        return hessian;
    }
    Eigen::MatrixXd Loadings(const Eigen::VectorXd& psi, Eigen::VectorXd* roots = nullptr) const {
        const Eigen::VectorXd scale = psi.cwiseSqrt().cwiseInverse();
        const Spectrum spectrum =
            ExactSpectrum(scale.asDiagonal() * correlations * scale.asDiagonal());
        Eigen::MatrixXd loadings = spectrum.vectors.leftCols(k);
        for (int f = 0; f < k; ++f)
            loadings.col(f) *= std::sqrt(std::max(spectrum.values(f) - 1.0, 0.0));
        if (roots != nullptr) *roots = spectrum.values;
        return psi.cwiseSqrt().asDiagonal() * loadings;
    }
    double operator()(const Eigen::VectorXd& psi, Eigen::VectorXd& gradient) const {
        Eigen::VectorXd roots;
        const Eigen::MatrixXd loadings = Loadings(psi, &roots);
        const Eigen::VectorXd common = loadings.rowwise().squaredNorm();
        gradient = (common + psi - correlations.diagonal()).cwiseQuotient(psi.cwiseAbs2());
        double discrepancy = 0;
        for (Eigen::Index j = k; j < roots.size(); ++j)
            discrepancy += roots(j) - std::log(roots(j)) - 1.0;
        return discrepancy;
    }
};

// Minimum residual on the loadings themselves (Harman's minres): the loadings L (p x k, stored
// column by column in x) minimise f(L) = 1/2 sum over i != j of (r_ij - (L L')_ij)^2, the
// diagonal left free; df/dL = -2 E L with E the residual R - L L' with its diagonal set to 0.
struct MinresObjective {
    const Eigen::MatrixXd& correlations;
    int k;
    double operator()(const Eigen::VectorXd& x, Eigen::VectorXd& gradient) const {
        const Eigen::Index p = correlations.rows();
        const Eigen::Map<const Eigen::MatrixXd> loadings(x.data(), p, k);
        Eigen::MatrixXd residual = correlations - loadings * loadings.transpose();
        residual.diagonal().setZero();
        gradient.resize(x.size());
        Eigen::Map<Eigen::MatrixXd>(gradient.data(), p, k) = -2.0 * residual * loadings;
        return 0.5 * residual.squaredNorm();
    }
};

Eigen::VectorXd StartingUniquenesses(const Eigen::MatrixXd& correlations) {
    return (Eigen::VectorXd::Ones(correlations.rows()) - SquaredMultipleCorrelations(correlations))
        .cwiseMax(kUniquenessFloor)
        .cwiseMin(1.0);
}

Convergence FitUniquenesses(auto& objective, Eigen::VectorXd& psi, core::Progress* progress) {
    const Eigen::VectorXd lower = Eigen::VectorXd::Constant(psi.size(), kUniquenessFloor);
    const Eigen::VectorXd upper = Eigen::VectorXd::Ones(psi.size());
    Convergence convergence = Descend(objective, psi, lower, upper, progress);
    Polish(objective, psi, lower, upper, convergence);
    return convergence;
}

Extraction Uls(const Eigen::MatrixXd& correlations, int k, core::Progress* progress) {
    UlsObjective objective{correlations, k};
    Eigen::VectorXd psi = StartingUniquenesses(correlations);
    Extraction result;
    result.convergence = FitUniquenesses(objective, psi, progress);
    result.loadings = objective.Loadings(psi);
    return result;
}

Extraction Ml(const Eigen::MatrixXd& correlations, int k, core::Progress* progress) {
    MlObjective objective{correlations, k};
    Eigen::VectorXd psi = StartingUniquenesses(correlations);
    Extraction result;
    result.convergence = FitUniquenesses(objective, psi, progress);
    result.loadings = objective.Loadings(psi);
    return result;
}

Extraction Minres(const Eigen::MatrixXd& correlations, int k, core::Progress* progress) {
    const Eigen::Index p = correlations.rows();
    // Start from one step of principal axes: the leading eigenvectors of the reduced matrix (the
    // SMCs on its diagonal), scaled by the roots of their eigenvalues. An eigenvalue below
    // kSmallestStart (the reduced matrix has negative ones) is taken as kSmallestStart: a column
    // of zeros would be a saddle point, where the gradient of its loadings is 0.
    Eigen::MatrixXd reduced = correlations;
    reduced.diagonal() = SquaredMultipleCorrelations(correlations);
    const Spectrum spectrum = ExactSpectrum(reduced);
    Eigen::MatrixXd start = spectrum.vectors.leftCols(k);
    for (int f = 0; f < k; ++f)
        start.col(f) *= std::sqrt(std::max(spectrum.values(f), kSmallestStart));
    Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(start.data(), p * k);
    MinresObjective objective{correlations, k};
    const Eigen::VectorXd unbounded =
        Eigen::VectorXd::Constant(x.size(), std::numeric_limits<double>::infinity());
    Extraction result;
    result.convergence = Descend(objective, x, -unbounded, unbounded, progress);
    // The Newton steps go on the uniquenesses these loadings leave, psi = 1 - diag(L L'), with
    // the unweighted least squares objective, unbounded: its minimum over psi is minres's over
    // L, and its Hessian is p x p where that of the loadings is pk x pk.
    const Eigen::Map<const Eigen::MatrixXd> descended(x.data(), p, k);
    Eigen::VectorXd psi = Eigen::VectorXd::Ones(p) - descended.rowwise().squaredNorm();
    const UlsObjective uls{correlations, k};
    Polish(uls, psi, -unbounded.head(p), unbounded.head(p), result.convergence);
    result.loadings = uls.Loadings(psi);
    // The criterion and gradient reported are minres's own, at these loadings.
    x = Eigen::Map<const Eigen::VectorXd>(result.loadings.data(), p * k);
    Eigen::VectorXd gradient(p * k);
    result.convergence.criterion = objective(x, gradient);
    result.convergence.gradientNorm = gradient.cwiseAbs().maxCoeff();
    result.convergence.converged = result.convergence.gradientNorm <= kGradientTolerance;
    return result;
}

// Iterated principal axes: the communalities h start at the SMCs; each step puts h on the
// diagonal of R, takes its leading k loadings L and sets h to the row sums of squares of L,
// until no communality changes by more than kPrincipalAxisTolerance. The fixed point is a
// stationary point of the unweighted least squares objective (its gradient, the diagonal
// residual, is then 0); the step change is reported as the gradient norm. Each step polls
// `progress`, when given.
Extraction PrincipalAxis(const Eigen::MatrixXd& correlations, int k, core::Progress* progress) {
    Eigen::MatrixXd reduced = correlations;
    Eigen::VectorXd communalities = SquaredMultipleCorrelations(correlations);
    Extraction result;
    result.convergence.tolerance = kPrincipalAxisTolerance;
    for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
        if (progress != nullptr) progress->Poll();
        reduced.diagonal() = communalities;
        result.loadings = LeadingLoadings(reduced, k);
        const Eigen::VectorXd next = result.loadings.rowwise().squaredNorm();
        const double change = (next - communalities).cwiseAbs().maxCoeff();
        communalities = next;
        result.convergence.iterations = iteration;
        result.convergence.gradientNorm = change;
        if (change <= kPrincipalAxisTolerance) {
            result.convergence.converged = true;
            break;
        }
    }
    Eigen::MatrixXd residual = correlations - result.loadings * result.loadings.transpose();
    residual.diagonal().setZero();
    result.convergence.criterion = 0.5 * residual.squaredNorm();
    return result;
}

// Exact principal components: the leading k eigenvectors of R scaled by the square roots of
// their eigenvalues, from the symmetric eigensolver (no iteration of its own to report).
Extraction PrincipalComponents(const Eigen::MatrixXd& correlations, int k) {
    Extraction result;
    result.loadings = LeadingLoadings(correlations, k);
    result.convergence.converged = true;
    const Eigen::VectorXd roots = ExactEigenvalues(correlations);
    result.convergence.criterion = roots.tail(roots.size() - k).sum();
    return result;
}

void CheckArguments(const Eigen::MatrixXd& correlations, const ExtractionOptions& options) {
    const Eigen::Index p = correlations.rows();
    const int k = options.factors;
    if (p == 0 || correlations.cols() != p)
        throw std::invalid_argument("the correlation matrix must be square and not empty");
    if (!correlations.allFinite())
        throw std::invalid_argument("the correlation matrix holds a value that is not a number");
    if (k < 1) throw std::invalid_argument("at least one factor must be extracted");
    if (options.method == ExtractionMethod::Pca) {
        if (k > p)
            throw std::invalid_argument("more components (" + std::to_string(k) +
                                        ") than variables (" + std::to_string(p) + ")");
        return;
    }
    if ((p - k) * (p - k) < p + k)
        throw std::invalid_argument("the model of " + std::to_string(k) + " factors for " +
                                    std::to_string(p) +
                                    " variables is not identified: (p - k)^2 must be at least "
                                    "p + k");
    const Eigen::VectorXd roots = ExactEigenvalues(correlations);
    if (!(roots(p - 1) > kSingularRatio * roots(0)))
        throw std::invalid_argument(
            "the correlation matrix is not positive definite (singular, or a variable is a "
            "linear combination of others): a common-factor method needs its inverse");
}

}  // namespace

Extraction ExtractFactors(const Eigen::MatrixXd& correlations, const ExtractionOptions& options,
                          core::Progress* progress) {
    CheckArguments(correlations, options);
    const int k = options.factors;
    Extraction result;
    switch (options.method) {
        case ExtractionMethod::Minres:
            result = Minres(correlations, k, progress);
            break;
        case ExtractionMethod::Uls:
            result = Uls(correlations, k, progress);
            break;
        case ExtractionMethod::Pa:
            result = PrincipalAxis(correlations, k, progress);
            break;
        case ExtractionMethod::Ml:
            result = Ml(correlations, k, progress);
            break;
        case ExtractionMethod::Pca:
            result = PrincipalComponents(correlations, k);
            break;
    }
    result.loadings = PrincipalAxes(result.loadings);
    result.communalities = result.loadings.rowwise().squaredNorm();
    result.uniquenesses = Eigen::VectorXd::Ones(result.communalities.size()) - result.communalities;
    if (options.method != ExtractionMethod::Pca)
        for (Eigen::Index i = 0; i < result.uniquenesses.size(); ++i)
            if (result.uniquenesses(i) <= kUniquenessFloor + kHeywoodSlack)
                result.heywoodVariables.push_back(static_cast<int>(i));
    return result;
}

}  // namespace efa
