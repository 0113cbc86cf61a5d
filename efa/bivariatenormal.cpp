/*
 * Supplies the normal probabilities and densities for one and two standardised variables.
 * BivariateNormalCdf settles infinite limits itself and hands finite ones, with signs flipped, to
 * UpperOrthant, which integrates numerically by one of two routes depending on how close the
 * correlation is to 1 or -1. The density and its derivative are closed forms, and are the first
 * and second derivatives of that probability with respect to rho.
 */
#include "efa/bivariatenormal.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <boost/math/special_functions/erf.hpp>

namespace efa {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Gauss-Legendre rules of 6, 12 and 20 points on (-1, 1): the negative half of the abscissae
// and their weights (the rules are symmetric), as Genz tabulates them.
struct HalfRule {
    // Counts the pairs of nodes, so 3 stands for the six-point rule; the array entries beyond it
    // are unused zeros.
    int size;
    std::array<double, 10> weight;
    std::array<double, 10> abscissa;
};
constexpr std::array<HalfRule, 3> kRules{{
    {3,
     {0.1713244923791705, 0.3607615730481384, 0.4679139345726904},
     {-0.9324695142031522, -0.6612093864662647, -0.2386191860831970}},
    {6,
     {0.04717533638651177, 0.1069393259953183, 0.1600783285433464, 0.2031674267230659,
      0.2334925365383547, 0.2491470458134029},
     {-0.9815606342467191, -0.9041172563704750, -0.7699026741943050, -0.5873179542866171,
      -0.3678314989981802, -0.1252334085114692}},
    {10,
     {0.01761400713915212, 0.04060142980038694, 0.06267204833410906, 0.08327674157670475,
      0.1019301198172404, 0.1181945319615184, 0.1316886384491766, 0.1420961093183821,
      0.1491729864726037, 0.1527533871307259},
     {-0.9931285991850949, -0.9639719272779138, -0.9122344282513259, -0.8391169718222188,
      -0.7463319064601508, -0.6360536807265150, -0.5108670019508271, -0.3737060887154196,
      -0.2277858511416451, -0.07652652113349733}},
}};

// A stronger correlation makes the integrand less smooth and gets more points: 0.5 and -0.5 both
// take the 12-point rule.
const HalfRule& RuleFor(double rho) {
    const double size = std::fabs(rho);
    return kRules[size < 0.3 ? 0 : size < 0.75 ? 1 : 2];
}

// One node of the remainder integral for |rho| >= 0.925 (xs the squared node).
double RemainderTerm(double xs, double bs, double hk, double c, double d) {
    const double rs = std::sqrt(1 - xs);
    const double exponent = -(bs / xs + hk) / 2;
    // Below exp(-100) a node adds nothing that counts.
    if (exponent <= -100) return 0;
    return std::exp(exponent) *
           (std::exp(-hk * xs / (2 * (1 + rs) * (1 + rs))) / rs - (1 + c * xs * (1 + d * xs)));
}

// Genz's BVND: P(X > dh, Y > dk).
double UpperOrthant(double dh, double dk, double r) {
    const HalfRule& rule = RuleFor(r);
    double h = dh;
    double k = dk;
    double hk = h * k;
    double bvn = 0;
    if (std::fabs(r) < 0.925) {
        const double hs = (h * h + k * k) / 2;
        const double asr = std::asin(r);
        // The nodes are mapped from (-1, 1) to angles between 0 and asin(r). For h = k = 0 and r =
        // 0.5 the sum is 2, giving 1/12 + 1/4 = 1/3.
        for (int i = 0; i < rule.size; ++i) {
            double sn = std::sin(asr * (rule.abscissa[i] + 1) / 2);
            bvn += rule.weight[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
            sn = std::sin(asr * (-rule.abscissa[i] + 1) / 2);
            bvn += rule.weight[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
        }
        return bvn * asr / (2 * kTwoPi) + NormalCdf(-h) * NormalCdf(-k);
    }
    // Mirrors one variable, so that the steps below treat a correlation near 1; the last lines
    // undo it.
    if (r < 0) {
        k = -k;
        hk = -hk;
    }
    if (std::fabs(r) < 1) {
        // The factored form keeps digits that 1 - r * r loses near 1.
        const double as = (1 - r) * (1 + r);
        double a = std::sqrt(as);
        const double bs = (h - k) * (h - k);
        const double c = (4 - hk) / 8;
        const double d = (12 - hk) / 16;
        bvn = a * std::exp(-(bs / as + hk) / 2) *
              (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
        // Beyond this NormalCdf(-b / a) underflows to zero, and for extreme limits the growing
        // exponential would turn the product into NaN.
        if (hk > -160) {
            const double b = std::sqrt(bs);
            bvn -= std::exp(-hk / 2) * std::sqrt(kTwoPi) * NormalCdf(-b / a) * b *
                   (1 - c * bs * (1 - d * bs / 5) / 3);
        }
        a /= 2;
        for (int i = 0; i < rule.size; ++i) {
            const double up = a * (rule.abscissa[i] + 1);
            const double down = a * (-rule.abscissa[i] + 1);
            bvn +=
                a * rule.weight[i] *
                (RemainderTerm(up * up, bs, hk, c, d) + RemainderTerm(down * down, bs, hk, c, d));
        }
        bvn = -bvn / kTwoPi;
    }
    // The added term is the exact answer at r = 1, where bvn is still 0.
    if (r > 0) return bvn + NormalCdf(-std::max(h, k));
    bvn = -bvn;
    // For h >= 0 the upper tails are subtracted, because the two lower probabilities would both be
    // close to 1.
    if (k > h) bvn += h < 0 ? NormalCdf(k) - NormalCdf(h) : NormalCdf(-h) - NormalCdf(-k);
    return bvn;
}

}  // namespace

double NormalCdf(double x) {
    // Using erfc keeps small lower tails that 1 - erf would round to zero.
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Inverts NormalCdf: 0.5 gives 0 and 0.975 gives about 1.96.
double NormalQuantile(double p) {
    return -std::sqrt(2.0) * boost::math::erfc_inv(2 * p);
}

// By symmetry P(X <= h, Y <= k) equals P(X > -h, Y > -k). Infinite limits go first, since their
// products could become NaN.
double BivariateNormalCdf(double h, double k, double rho) {
    if (h == -INFINITY || k == -INFINITY) return 0;
    if (h == INFINITY) return NormalCdf(k);
    if (k == INFINITY) return NormalCdf(h);
    // Clamped: the differences of four of these form a cell probability.
    return std::clamp(UpperOrthant(-h, -k, rho), 0.0, 1.0);
}

// Needs |rho| < 1, or s is zero.
double BivariateNormalDensity(double h, double k, double rho) {
    if (std::isinf(h) || std::isinf(k)) return 0;
    const double s = (1 - rho) * (1 + rho);
    const double q = h * h - 2 * rho * h * k + k * k;
    return std::exp(-q / (2 * s)) / (kTwoPi * std::sqrt(s));
}

double BivariateNormalDensityDerivative(double h, double k, double rho) {
    if (std::isinf(h) || std::isinf(k)) return 0;
    const double s = (1 - rho) * (1 + rho);
    const double q = h * h - 2 * rho * h * k + k * k;
    // The density times the derivative of its logarithm, rho / s + h k / s - rho q / s^2, over one
    // denominator.
    return BivariateNormalDensity(h, k, rho) * (rho * s + h * k * s - rho * q) / (s * s);
}

}  // namespace efa
