// The standard bivariate normal distribution with correlation rho: its lower-orthant
// probability Phi2(h, k; rho) = P(X < h, Y < k), its density and the density's derivative in
// rho, the three pieces of the polychoric likelihood and its first two derivatives.
//
// Phi2 is Genz's BVND (Genz 2004, "Numerical computation of rectangular bivariate and
// trivariate normal and t probabilities", Statistics and Computing 14): Drezner and
// Wesolowsky's integral over the correlation by Gauss-Legendre quadrature of 6, 12 or 20
// points as |rho| grows, and for |rho| >= 0.925 the integral of the remainder after a Taylor
// expansion around |rho| = 1. About 15 significant digits everywhere, in a fixed number of
// steps, and the algorithm that R's mvtnorm (and through it polycor) uses.
#pragma once

namespace efa {

// P(X < h, Y < k); h and k may be infinite; -1 <= rho <= 1.
double BivariateNormalCdf(double h, double k, double rho);

// The density at (h, k), 0 when either is infinite; -1 < rho < 1.
double BivariateNormalDensity(double h, double k, double rho);

// d/drho of the density: density * (rho (1 - rho^2) + h k (1 - rho^2) - rho Q) / (1 - rho^2)^2
// with Q = h^2 - 2 rho h k + k^2; 0 when either is infinite.
double BivariateNormalDensityDerivative(double h, double k, double rho);

// The standard normal distribution function and its quantile (0 < p < 1).
double NormalCdf(double x);
double NormalQuantile(double p);

}  // namespace efa
