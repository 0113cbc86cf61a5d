// The criteria that the gradient projection rotations minimise, each with its gradient, in the
// forms of Bernaards and Jennrich's GPArotation (vgQ.*). L is the p x k rotated (and, with Kaiser
// normalisation, row-normalised) pattern; L2 its elementwise squares; N = 11' - I (k x k);
// M = 11' - I (p x p); C = I - 11'/p (p x p, centring).
//
//   varimax            f = -|C L2|^2 / 4                         grad = -L o (C L2)
//   quartimax          f = -sum L^4 / 4                          grad = -L^3
//   Crawford-Ferguson  f = (1-kappa)/4 <L2, L2 N> + kappa/4 <L2, M L2>
//                      grad = (1-kappa) L o (L2 N) + kappa L o (M L2)
//   equamax            Crawford-Ferguson with kappa = k / (2p)
//   oblimin (gamma)    f = <L2, X> / 4, X = (I - gamma 11'/p) L2 N   grad = L o X
//   quartimin          oblimin with gamma = 0
//   geomin (delta)     f = sum_i (prod_j (L(i,j)^2 + delta))^(1/k)
//                      grad(i,j) = (2/k) L(i,j) / (L(i,j)^2 + delta) * the row's product term
// where o is the elementwise product and <X, Y> = sum X o Y. None's criterion is the constant 0;
// promax is scored by varimax's, that of its first stage.
#pragma once

#include <Eigen/Core>

#include "efa/rotation.h"

namespace efa {

struct CriterionValue {
    double value = 0;
    Eigen::MatrixXd gradient;  // df/dL, p x k
};

CriterionValue RotationCriterion(const Eigen::MatrixXd& pattern, const RotationOptions& options);

}  // namespace efa
