// Rotations of a factor pattern by the gradient projection algorithm (Jennrich 2001, 2002;
// Bernaards and Jennrich 2005), and promax (Hendrickson and White 1964).
//
// With A the loadings (rows divided by their lengths under Kaiser normalisation) and f the
// method's criterion (efa/rotationcriteria.h), the orthogonal methods minimise f(A T) over
// T'T = I and the oblique ones f(A inverse(T)') over diag(T'T) = 1, from T = I, by
// GPArotation's iteration: step T - alpha Gp along the projected gradient Gp, back onto the
// constraint (U V' of the SVD; the columns scaled to unit length), alpha doubled each iteration
// and halved until the step is accepted. A step is accepted on Armijo's sufficient decrease,
// f falling by alpha |Gp|^2 / 2, while that decrease exceeds the criterion's rounding; past it,
// when f rises by no more than its rounding and |Gp| falls. (Armijo's test alone stalls near
// |Gp| = 1e-8, where the decrease it asks for no longer shows in f: GPArotation's default 1e-5
// stops well short of the solution even then.) The rows' lengths are multiplied back in after.
//
// Geomin has local minima: it also starts from options.randomStarts random orthogonal matrices
// (Q of the QR decomposition of a k x k matrix of RandomStream(options.seed)'s normal deviates,
// filled column by column, Q's columns signed by R's diagonal), one stream for all the starts,
// and keeps the lowest criterion, the earliest start among equals.
//
// Promax: the varimax of the loadings (Kaiser-normalised when options.normalize), X its
// pattern; the target X o |X|^(power - 1) (signs kept, rows not normalised); U the least-squares
// solution of X U = target; U's columns scaled by sqrt(diag(inverse(U'U))) so that the factors
// have unit variance; pattern X U, phi = inverse(W'W) with W = (the varimax transform) U. Its
// convergence is the varimax's.
//
// The factors are then ordered by the sums of squares of their pattern columns, decreasing (for
// the oblique methods the variance each accounts for directly, which is what the pattern's
// ss_loadings show; psych orders by diag(phi P'P) instead), the first of equals first; each is
// signed so that its pattern column sums to zero or more; phi's diagonal is set to exactly 1.
#pragma once

#include <cstdint>

#include <Eigen/Core>

#include "core/progress.h"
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

// A start has converged when the norm of the projected gradient is at most this times
// max(1, the norm of the unprojected gradient). Run on until no step is accepted, the iteration
// ends between 1e-16 and 1e-13 of that size on matrices of 9 to 1,000 variables and 3 to 8
// factors: the rounding floor of the gradient's sums of p products. 1e-12 is above that floor
// with room and seven orders below the 1e-5 that rotation programs commonly stop at.
constexpr double kRotationGradientTolerance = 1.0e-12;
// The slowest starts seen took about 10,000 iterations to the tolerance above (quartimin and
// geomin at a flat minimum, 9 variables and 8 factors or 3).
constexpr int kRotationMaxIterations = 100000;
// A geomin start reaches the best criterion when its criterion is within this times
// max(1, |best|) of the best. Converged starts at one solution (or at one up to the order and
// signs of the factors, which leave every criterion as it is) agree to about 1e-15 of it;
// distinct local minima differ by far more.
constexpr double kStartsAtBestTolerance = 1.0e-9;

struct RotationOptions {
    RotationMethod method = RotationMethod::Oblimin;
    bool normalize = true;   // Kaiser normalisation of the rows before, undone after
    double gamma = 0;        // oblimin's gamma (0: quartimin)
    double delta = 0.01;     // geomin's delta
    double power = 4;        // promax's power
    int randomStarts = 10;   // geomin: starts besides the identity
    std::uint64_t seed = 1;  // of the random starts (core::RandomStream)
    int maxIterations = kRotationMaxIterations;  // of each start's gradient projection
    int threads = 1;  // for geomin's starts; the result is the same at any count
};

// pattern: p x k; structure = pattern * phi; phi: k x k factor correlations (the identity for
// orthogonal methods and None); transform: T with pattern = loadings * inverse(T') (oblique)
// or loadings * T (orthogonal), and phi = T'T. Factors ordered by the variance they account for,
// each signed so that its loadings sum positive. startsAtBest/starts: for geomin, how many of the
// starts reached the best criterion found, of how many (1 of 1 for the others). convergence:
// of the start kept, its criterion that of the normalised pattern; None converges at once.
// Loadings with a value that is not finite are returned as they are, not converged, after no
// iterations; so is promax's varimax when the least-squares fit has no unique solution (loadings
// of rank below k). A row of zeros keeps weight 1 under the normalisation.
struct Rotation {
    Eigen::MatrixXd pattern;
    Eigen::MatrixXd structure;
    Eigen::MatrixXd phi;
    Eigen::MatrixXd transform;
    Convergence convergence;
    int startsAtBest = 1;
    int starts = 1;
};

// `progress`, when given, is told the starts done and polled while they run; a break it throws
// ends the rotation, the starts under way at their next iteration.
Rotation RotateLoadings(const Eigen::MatrixXd& loadings, const RotationOptions& options,
                        core::Progress* progress = nullptr);

}  // namespace efa
