#include "efa/rotation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <Eigen/LU>
#include <Eigen/QR>
#include <Eigen/SVD>

#include "core/randomstream.h"
#include "efa/rotationcriteria.h"
#include "efa/sharedwork.h"

namespace efa {
namespace {

// The line search halves the step at most this often before it counts the start as stalled:
// 2^-30 of a step that was worth taking one iteration earlier is below any useful move.
constexpr int kMaxHalvings = 30;
// Below this many ulp of the criterion's size two values of it cannot be told apart.
constexpr double kCriterionRoundoff = 64 * std::numeric_limits<double>::epsilon();

// One point of the iteration: the transform T, the rotated row-normalised pattern L (A T for
// the orthogonal methods, A inverse(T)' for the oblique), the criterion f(L), its gradient G with
// respect to T, and G projected on the tangent space of the constraint on T (T'T = I, or
// diag(T'T) = 1) with the norm s of that projection.
struct Point {
    Eigen::MatrixXd transform;
    Eigen::MatrixXd pattern;
    double criterion = 0;
    Eigen::MatrixXd gradient;
    Eigen::MatrixXd projected;
    double projectedNorm = 0;
};

// Orthogonal (Jennrich 2001): L = A T, G = A' dQ/dL, Gp = G - T sym(T'G).
// Oblique (Jennrich 2002): L = A inverse(T)', G = -(L' dQ/dL inverse(T))',
// Gp = G - T diag(the column sums of T o G).
Point Evaluate(const Eigen::MatrixXd& a, Eigen::MatrixXd transform, bool oblique,
               const RotationOptions& options) {
    Point x;
    x.transform = std::move(transform);
    if (oblique) {
        const Eigen::MatrixXd inverse = x.transform.partialPivLu().inverse();
        x.pattern = a * inverse.transpose();
        const CriterionValue c = RotationCriterion(x.pattern, options);
        x.criterion = c.value;
        x.gradient = -(x.pattern.transpose() * c.gradient * inverse).transpose();
        const Eigen::VectorXd scale =
            (x.transform.array() * x.gradient.array()).colwise().sum().transpose();
        x.projected = x.gradient - x.transform * scale.asDiagonal();
    } else {
        x.pattern = a * x.transform;
        const CriterionValue c = RotationCriterion(x.pattern, options);
        x.criterion = c.value;
        x.gradient = a.transpose() * c.gradient;
        const Eigen::MatrixXd m = x.transform.transpose() * x.gradient;
        x.projected = x.gradient - x.transform * ((m + m.transpose()) / 2);
    }
    x.projectedNorm = x.projected.norm();
    return x;
}

// The step back onto the constraint: the nearest orthogonal matrix (U V' of the singular value
// decomposition), or the columns scaled to unit length.
Eigen::MatrixXd StepFrom(const Point& x, double alpha, bool oblique) {
    const Eigen::MatrixXd moved = x.transform - alpha * x.projected;
    if (oblique) return moved * moved.colwise().norm().cwiseInverse().asDiagonal();
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(moved, Eigen::ComputeFullU | Eigen::ComputeFullV);
    return svd.matrixU() * svd.matrixV().transpose();
}

double Tolerance(const Point& x) {
    return kRotationGradientTolerance * std::max(1.0, x.gradient.norm());
}

// Armijo's sufficient decrease, as GPArotation asks it; or, once the decrease it asks for is
// below what the criterion's rounding lets one see, a criterion no worse beyond rounding with a
// smaller projected gradient, which is how the last digits are won.
bool Accepts(const Point& from, const Point& to, double alpha) {
    if (!std::isfinite(to.criterion) || !std::isfinite(to.projectedNorm)) return false;
    const double wanted = 0.5 * from.projectedNorm * from.projectedNorm * alpha;
    const double roundoff = kCriterionRoundoff * (1 + std::abs(from.criterion));
    if (wanted > roundoff) return to.criterion < from.criterion - wanted;
    return to.criterion <= from.criterion + roundoff && to.projectedNorm < from.projectedNorm;
}

struct Descent {
    Point solution;
    Convergence convergence;
};

// The gradient projection algorithm with GPArotation's step rule: the step doubled at each
// iteration, then halved until it is accepted. Stops converged at the tolerance, stalled when no
// step is accepted, or at the iteration limit. `stop`, when given, is polled at every iteration.
Descent GradientProjection(const Eigen::MatrixXd& a, Eigen::MatrixXd start, bool oblique,
                           const RotationOptions& options, core::Progress* stop) {
    Descent d{Evaluate(a, std::move(start), oblique, options), {}};
    Point& x = d.solution;
    double alpha = 1;
    int iteration = 0;
    bool stalled = false;
    while (x.projectedNorm > Tolerance(x) && iteration < options.maxIterations && !stalled) {
        if (stop != nullptr) stop->Poll();
        alpha *= 2;
        stalled = true;
        for (int halving = 0; halving <= kMaxHalvings && stalled; ++halving) {
            Point candidate = Evaluate(a, StepFrom(x, alpha, oblique), oblique, options);
            if (Accepts(x, candidate, alpha)) {
                x = std::move(candidate);
                stalled = false;
            } else {
                alpha /= 2;
            }
        }
        if (!stalled) ++iteration;
    }
    d.convergence.tolerance = Tolerance(x);
    d.convergence.converged = x.projectedNorm <= d.convergence.tolerance;
    d.convergence.iterations = iteration;
    d.convergence.criterion = x.criterion;
    d.convergence.gradientNorm = x.projectedNorm;
    return d;
}

// A draw from the uniform (Haar) distribution on the orthogonal matrices: Q of the QR
// decomposition of a matrix of standard normal deviates (filled column by column), each column
// signed by the sign of R's diagonal entry so that the decomposition is unique.
Eigen::MatrixXd RandomOrthogonal(int k, core::RandomStream& random) {
    Eigen::MatrixXd z(k, k);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) z(i, j) = random.NextNormal();
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(z);
    Eigen::MatrixXd q = qr.householderQ();
    for (int j = 0; j < k; ++j)
        if (qr.matrixQR()(j, j) < 0) q.col(j) = -q.col(j);
    return q;
}

// Kaiser's weights: the length of each row (1 for a row of zeros, which no rotation moves).
Eigen::VectorXd RowWeights(const Eigen::MatrixXd& loadings, bool normalize) {
    Eigen::VectorXd weights = Eigen::VectorXd::Ones(loadings.rows());
    if (!normalize) return weights;
    for (Eigen::Index i = 0; i < loadings.rows(); ++i) {
        const double length = loadings.row(i).norm();
        if (length > 0) weights(i) = length;
    }
    return weights;
}

// The rotation of one method by gradient projection: from the identity, or for geomin from the
// identity and then options.randomStarts random orthogonal matrices, keeping the lowest
// criterion (the earliest start among equals). The starts are drawn in turn from one stream
// before any is run, and each runs alone on its thread, so the result does not depend on how
// many threads share them. `progress` is told the starts done.
Rotation GradientRotation(const Eigen::MatrixXd& loadings, const RotationOptions& options,
                          core::Progress* progress) {
    const bool oblique = IsOblique(options.method);
    const int k = static_cast<int>(loadings.cols());
    const Eigen::VectorXd weights = RowWeights(loadings, options.normalize);
    const Eigen::MatrixXd a = weights.cwiseInverse().asDiagonal() * loadings;

    const bool geomin =
        options.method == RotationMethod::GeominT || options.method == RotationMethod::GeominQ;
    const int starts = geomin ? 1 + std::max(0, options.randomStarts) : 1;
    std::vector<Eigen::MatrixXd> from{Eigen::MatrixXd::Identity(k, k)};
    core::RandomStream random(options.seed);
    while (static_cast<int>(from.size()) < starts) from.push_back(RandomOrthogonal(k, random));

    std::vector<Descent> descents(static_cast<std::size_t>(starts));
    core::ThreadPool pool(std::clamp(options.threads, 1, starts));
    RunShared(
        pool, starts,
        [&](int start, core::Progress* stop) {
            descents[start] = GradientProjection(a, from[start], oblique, options, stop);
        },
        progress);

    std::vector<double> criteria;
    for (const Descent& d : descents) criteria.push_back(d.convergence.criterion);
    const Descent& best =
        descents[std::min_element(criteria.begin(), criteria.end()) - criteria.begin()];

    Rotation r;
    r.pattern = weights.asDiagonal() * best.solution.pattern;
    r.transform = best.solution.transform;
    r.phi = oblique ? Eigen::MatrixXd(r.transform.transpose() * r.transform)
                    : Eigen::MatrixXd::Identity(k, k);
    r.convergence = best.convergence;
    const double bestCriterion = best.convergence.criterion;
    const double reach = kStartsAtBestTolerance * std::max(1.0, std::abs(bestCriterion));
    r.startsAtBest =
        static_cast<int>(std::count_if(criteria.begin(), criteria.end(), [&](double f) {
            return std::abs(f - bestCriterion) <= reach;
        }));
    r.starts = starts;
    return r;
}

// Promax (Hendrickson and White 1964) in the form of R's stats::promax: X the varimax pattern;
// the target Q = X o |X|^(power - 1); U the least-squares solution of X U = Q; U's columns
// rescaled by sqrt(diag(inverse(U'U))) so that the factors have unit variance; pattern X U;
// with R the varimax transform, the whole transform W = R U takes the loadings to the pattern
// (pattern = loadings W), so T = inverse(W)' and phi = inverse(W'W). Without a least-squares
// solution (a pattern of rank below k) the varimax is returned, marked not converged.
Rotation Promax(const Eigen::MatrixXd& loadings, const RotationOptions& options,
                core::Progress* progress) {
    RotationOptions varimaxOptions = options;
    varimaxOptions.method = RotationMethod::Varimax;
    Rotation varimax = GradientRotation(loadings, varimaxOptions, progress);
    const Eigen::MatrixXd& x = varimax.pattern;
    const Eigen::MatrixXd target = (x.array() * x.array().abs().pow(options.power - 1)).matrix();
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(x);
    if (qr.rank() < x.cols()) {
        varimax.convergence.converged = false;
        return varimax;
    }
    Eigen::MatrixXd u = qr.solve(target);
    const Eigen::FullPivLU<Eigen::MatrixXd> gram(u.transpose() * u);
    if (!gram.isInvertible()) {
        varimax.convergence.converged = false;
        return varimax;
    }
    u = u * gram.inverse().diagonal().cwiseSqrt().asDiagonal();
    const Eigen::MatrixXd whole = varimax.transform * u;

    Rotation r;
    r.pattern = x * u;
    r.transform = whole.inverse().transpose();
    r.phi = (whole.transpose() * whole).inverse();
    r.convergence = varimax.convergence;
    return r;
}

// Column j of the result is column order[j] of the solution times sign[j]: applied to the
// pattern and the transform as Q, the signed permutation, and to phi as Q' phi Q. Since Q is
// orthogonal, inverse(T Q)' = inverse(T)' Q, so the oblique pattern keeps its relation to T.
void OrderAndSign(Rotation& r) {
    const Eigen::Index k = r.pattern.cols();
    const Eigen::VectorXd sums = r.pattern.colwise().squaredNorm().transpose();
    std::vector<Eigen::Index> order(static_cast<std::size_t>(k));
    std::iota(order.begin(), order.end(), Eigen::Index{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](Eigen::Index i, Eigen::Index j) { return sums(i) > sums(j); });
    Eigen::MatrixXd q = Eigen::MatrixXd::Zero(k, k);
    for (Eigen::Index j = 0; j < k; ++j) {
        const Eigen::Index from = order[static_cast<std::size_t>(j)];
        q(from, j) = r.pattern.col(from).sum() < 0 ? -1 : 1;
    }
    r.pattern = r.pattern * q;
    r.transform = r.transform * q;
    r.phi = q.transpose() * r.phi * q;
    r.phi.diagonal().setOnes();
    r.structure = r.pattern * r.phi;
}

}  // namespace

bool IsOblique(RotationMethod method) {
    switch (method) {
        case RotationMethod::Promax:
        case RotationMethod::Oblimin:
        case RotationMethod::Quartimin:
        case RotationMethod::GeominQ:
            return true;
        case RotationMethod::None:
        case RotationMethod::Varimax:
        case RotationMethod::Quartimax:
        case RotationMethod::Equamax:
        case RotationMethod::GeominT:
            break;
    }
    return false;
}

Rotation RotateLoadings(const Eigen::MatrixXd& loadings, const RotationOptions& options,
                        core::Progress* progress) {
    const Eigen::Index k = loadings.cols();
    Rotation r;
    if (options.method == RotationMethod::None || loadings.size() == 0 || !loadings.allFinite()) {
        r.pattern = loadings;
        r.transform = Eigen::MatrixXd::Identity(k, k);
        r.phi = Eigen::MatrixXd::Identity(k, k);
        r.convergence.converged = true;
    } else if (options.method == RotationMethod::Promax) {
        r = Promax(loadings, options, progress);
    } else {
        r = GradientRotation(loadings, options, progress);
    }
    if (!r.pattern.allFinite()) {  // given so, or an unbounded criterion's collapse
        r.convergence.converged = false;
        r.structure = r.pattern;
        return r;
    }
    OrderAndSign(r);
    return r;
}

}  // namespace efa
