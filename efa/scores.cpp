#include "efa/scores.h"

#include <stdexcept>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

namespace efa {

namespace {

// The symmetric square root of a symmetric positive definite matrix, or its inverse
// (power -1/2).
Eigen::MatrixXd SymmetricPower(const Eigen::MatrixXd& symmetric, double power) {
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(symmetric);
    if (solver.info() != Eigen::Success || !(solver.eigenvalues().minCoeff() > 0))
        throw std::invalid_argument("the score weights need a positive definite matrix");
    const Eigen::VectorXd roots = solver.eigenvalues().array().pow(power);
    return solver.eigenvectors() * roots.asDiagonal() * solver.eigenvectors().transpose();
}

Eigen::MatrixXd Inverse(const Eigen::MatrixXd& symmetric) {
    const Eigen::LLT<Eigen::MatrixXd> cholesky(symmetric);
    if (cholesky.info() != Eigen::Success)
        throw std::invalid_argument("the score weights need a positive definite matrix");
    return cholesky.solve(Eigen::MatrixXd::Identity(symmetric.rows(), symmetric.cols()));
}

}  // namespace

// With R the correlations, P the pattern, Phi the factor correlations and U2 the
// uniquenesses:
//   regression (Thurstone)  W = R^-1 P Phi  (R^-1 times the structure);
//   Bartlett                W = U2^-1 P (P' U2^-1 P)^-1, so that W' P = I;
//   Anderson-Rubin          W = U2^-1 P (P' U2^-1 R U2^-1 P)^-1/2, uncorrelated scores of
//                           unit variance (W' R W = I);
//   ten Berge               with L = P Phi^1/2,
//                           W = R^-1/2 R^-1/2 L (L' R^-1 L)^-1/2 Phi^1/2, scores whose
//                           correlations are Phi (W' R W = Phi).
// These are the forms of R's psych::factor.scores.
Eigen::MatrixXd ScoreWeights(const Eigen::MatrixXd& correlations, const Eigen::MatrixXd& pattern,
                             const Eigen::MatrixXd& phi, const Eigen::VectorXd& uniquenesses,
                             ScoreMethod method) {
    const Eigen::MatrixXd inverse = Inverse(correlations);
    const bool needsUniquenesses =
        method == ScoreMethod::Bartlett || method == ScoreMethod::Anderson;
    if (needsUniquenesses && !(uniquenesses.minCoeff() > 0))
        throw std::invalid_argument(
            "Bartlett and Anderson-Rubin scores need every uniqueness above 0 (a Heywood case "
            "has none)");
    switch (method) {
        case ScoreMethod::Regression:
            return inverse * pattern * phi;
        case ScoreMethod::Bartlett: {
            const Eigen::MatrixXd scaled = uniquenesses.cwiseInverse().asDiagonal() * pattern;
            return scaled * Inverse(pattern.transpose() * scaled);
        }
        case ScoreMethod::Anderson: {
            const Eigen::MatrixXd scaled = uniquenesses.cwiseInverse().asDiagonal() * pattern;
            return scaled * SymmetricPower(scaled.transpose() * correlations * scaled, -0.5);
        }
        case ScoreMethod::TenBerge: {
            const Eigen::MatrixXd phiRoot = SymmetricPower(phi, 0.5);
            const Eigen::MatrixXd l = pattern * phiRoot;
            const Eigen::MatrixXd middle = SymmetricPower(l.transpose() * inverse * l, -0.5);
            return inverse * l * middle * phiRoot;
        }
    }
    throw std::invalid_argument("unknown score method");
}

}  // namespace efa
