#include "efa/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <Eigen/Cholesky>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/tools/roots.hpp>

namespace efa {

namespace {

// The tails of the 90% interval of the RMSEA: 5% each.
constexpr double kRmseaTail = 0.05;

// The noncentrality parameters are found to this many bits (of 53).
constexpr int kRootBits = 50;

double RootMeanSquareOffDiagonal(const Eigen::MatrixXd& residual) {
    const Eigen::Index p = residual.rows();
    if (p < 2) return 0;
    double sum = 0;
    for (Eigen::Index j = 0; j < p; ++j)
        for (Eigen::Index i = j + 1; i < p; ++i) sum += residual(i, j) * residual(i, j);
    return std::sqrt(sum / (static_cast<double>(p) * (p - 1) / 2));
}

// tr(S^-1 R) - ln|S^-1 R| - p, empty when S or R is not positive definite. It is never below 0;
// rounding can take a perfect fit a few units below, which is set to 0.
std::optional<double> Discrepancy(const Eigen::MatrixXd& correlations,
                                  const Eigen::MatrixXd& model) {
    const Eigen::LLT<Eigen::MatrixXd> modelCholesky(model);
    const Eigen::LLT<Eigen::MatrixXd> dataCholesky(correlations);
    if (modelCholesky.info() != Eigen::Success || dataCholesky.info() != Eigen::Success)
        return std::nullopt;
    double logRatio = 0;  // ln|S| - ln|R|
    for (Eigen::Index i = 0; i < model.rows(); ++i)
        logRatio +=
            2 * (std::log(modelCholesky.matrixL()(i, i)) - std::log(dataCholesky.matrixL()(i, i)));
    const double trace = modelCholesky.solve(correlations).trace();
    return std::max(trace + logRatio - static_cast<double>(model.rows()), 0.0);
}

// The noncentrality lambda >= 0 at which P(X <= chisq) = probability for X noncentral
// chi-square with df degrees of freedom; 0 when even lambda = 0 gives no more than
// `probability` (the probability falls as lambda grows).
double Noncentrality(double chisq, double df, double probability) {
    const boost::math::chi_squared central(df);
    if (!(boost::math::cdf(central, chisq) > probability)) return 0;
    auto excess = [&](double lambda) {
        if (lambda <= 0) return boost::math::cdf(central, chisq) - probability;
        return boost::math::cdf(boost::math::non_central_chi_squared(df, lambda), chisq) -
               probability;
    };
    // The probability at lambda = chisq + a few standard deviations of X is below any tail.
    double upper = std::max(chisq, df) + 10.0 * std::sqrt(2.0 * (df + 2.0 * chisq)) + 10.0;
    while (excess(upper) > 0) upper *= 2;
    std::uintmax_t iterations = 200;
    const auto bracket = boost::math::tools::toms748_solve(
        excess, 0.0, upper, boost::math::tools::eps_tolerance<double>(kRootBits), iterations);
    return 0.5 * (bracket.first + bracket.second);
}

}  // namespace

FitStatistics ComputeFit(const Eigen::MatrixXd& correlations, const Eigen::MatrixXd& loadings,
                         const Eigen::VectorXd& uniquenesses, double subjects,
                         bool principalComponents) {
    FitStatistics fit;
    const Eigen::MatrixXd common = loadings * loadings.transpose();
    fit.rmsr = RootMeanSquareOffDiagonal(correlations - common);
    if (principalComponents) return fit;

    const double p = static_cast<double>(correlations.rows());
    const double k = static_cast<double>(loadings.cols());
    Eigen::MatrixXd model = common;
    model.diagonal() += uniquenesses;
    fit.objective = Discrepancy(correlations, model);
    const std::optional<double> independence = Discrepancy(
        correlations, Eigen::MatrixXd::Identity(correlations.rows(), correlations.rows()));
    const double correction = subjects - 1 - (2 * p + 5) / 6 - 2 * k / 3;
    const double df = ((p - k) * (p - k) - p - k) / 2;
    fit.df = df;
    if (!fit.objective || !(correction > 0)) return fit;

    const double chisq = *fit.objective * correction;
    fit.chisq = chisq;
    if (!(df > 0)) return fit;
    fit.p = boost::math::cdf(boost::math::complement(boost::math::chi_squared(df), chisq));
    fit.bic = chisq - df * std::log(subjects);
    const double scale = df * (subjects - 1);
    fit.rmsea = std::sqrt(std::max(chisq - df, 0.0) / scale);
    fit.rmseaLower = std::sqrt(Noncentrality(chisq, df, 1 - kRmseaTail) / scale);
    fit.rmseaUpper = std::sqrt(Noncentrality(chisq, df, kRmseaTail) / scale);

    const double nullCorrection = subjects - 1 - (2 * p + 5) / 6;
    const double nullDf = p * (p - 1) / 2;
    if (independence && nullCorrection > 0) {
        const double nullRatio = *independence * nullCorrection / nullDf;
        if (nullRatio != 1) fit.tli = (nullRatio - chisq / df) / (nullRatio - 1);
    }
    return fit;
}

}  // namespace efa
