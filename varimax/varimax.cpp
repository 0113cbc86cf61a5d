#include "varimax/varimax.h"

#include <cmath>
#include <numbers>

#include "screen/terminal.h"
#include "screen/toolkit.h"
#include "settings/settings.h"

namespace varimax {

namespace {

using resultfiles::Matrix;
using resultfiles::Real;
using resultfiles::Vector;

// Deliberate: the decimal values, not 2 pi and pi to full precision; stored results depend on them.
constexpr Real kTwoPi = 6.2832;
constexpr Real kPi = 3.1416;
// Deliberate: a pair needing less than this many radians (about one degree) is left as it is,
// and a cycle with no such rotation ends the loop. A fully converged varimax can differ by up to
// about 0.015 in a loading; stored results depend on this threshold.
constexpr Real kAngleThreshold = 0.0175;

constexpr int kAngleColumn = 29;  // where "Angle of Rotation = " written at column 9 ends
constexpr int kAngleRow = 6;

// The quarter-angle of the best rotation of one pair, before the division by 4.
Real QuarterAngle(Real numerator, Real denominator) {
    // A zero denominator: the limit of the arctangent, by the numerator's sign (no rotation when
    // both are 0), instead of a division by zero.
    if (denominator == 0) {
        if (numerator > 0) return std::numbers::pi / 2;
        if (numerator < 0) return -std::numbers::pi / 2;
        return 0;
    }
    Real angle4 = std::atan(numerator / denominator);
    if (denominator < 0) {
        if (numerator >= 0) angle4 = angle4 + kTwoPi;
        angle4 = angle4 - kPi;
    }
    return angle4;
}

// One pair (p, q) of normalised columns, rotated in place when its angle reaches the threshold.
bool RotatePair(int n, int p, int q, Real nReal, Matrix& pattern, Vector& u, Vector& v,
                const RotationProgress& progress) {
    for (int i = 1; i <= n; ++i) {
        u(i) = pattern(i, p) * pattern(i, p) - pattern(i, q) * pattern(i, q);
        v(i) = (2.0 * pattern(i, p)) * pattern(i, q);
    }
    Real sumU = 0, sumU2 = 0, sumV = 0, sumV2 = 0, sumUV = 0;
    for (int i = 1; i <= n; ++i) {
        sumU += u(i);
        sumU2 += u(i) * u(i);
        sumV += v(i);
        sumV2 += v(i) * v(i);
        sumUV += u(i) * v(i);
    }
    const Real cross = 2.0 * sumUV;
    const Real numerator = cross - ((2.0 * sumU) * sumV) / nReal;
    const Real denominator = (sumU2 - sumV2) - (sumU * sumU - sumV * sumV) / nReal;
    const Real phi = QuarterAngle(numerator, denominator) / 4.0;
    // Deliberate: below the threshold the pair stays as it is (see kAngleThreshold).
    if (std::fabs(phi) < kAngleThreshold) return false;

    if (progress) progress(RotationStep::Angle, phi);
    const Real cosPhi = std::cos(phi);
    const Real sinPhi = std::sin(phi);
    for (int i = 1; i <= n; ++i) {
        const Real t = pattern(i, p) * cosPhi + pattern(i, q) * sinPhi;
        pattern(i, q) = pattern(i, q) * cosPhi - pattern(i, p) * sinPhi;
        pattern(i, p) = t;
    }
    return true;
}

}  // namespace

// Normalised varimax (Kaiser). With n variables, m factors and A the pattern:
//
//   h(i) = sqrt(A(i,1)^2 + ... + A(i,m)^2);  A(i,j) := A(i,j) / h(i)   (rows with h = 0 stay 0)
//   cycles over the pairs (1,2), (1,3), ..., (1,m), (2,3), ..., (m-1,m), each pair using the
//   loadings as the pairs before it left them:
//       u(i) = A(i,p)^2 - A(i,q)^2,  v(i) = (2 A(i,p)) A(i,q)
//       numerator   = 2 (sum u v) - ((2 sum u) sum v) / n
//       denominator = (sum u^2 - sum v^2) - ((sum u)^2 - (sum v)^2) / n
//       angle4 = atan(numerator / denominator), moved by +6.2832 - 3.1416 (numerator >= 0) or
//                -3.1416 (numerator < 0) when the denominator is negative;  phi = angle4 / 4
//       when |phi| >= 0.0175:  (A(i,p), A(i,q)) := (A(i,p) cos phi + A(i,q) sin phi,
//                                                  A(i,q) cos phi - A(i,p) sin phi)
//   until a cycle rotates no pair (or kMaxCycles cycles have run);
//   then A(i,j) := A(i,j) h(i);  factorPercentages(j) = ((sum over i of A(i,j)^2) / n) 100;
//   communalities(i) = h(i)^2 100, from the loadings before rotation.
int VarimaxRotate(int variableCount, int factorCount, Matrix& pattern, Vector& factorPercentages,
                  Vector& communalities, const RotationProgress& progress) {
    const int n = variableCount;
    const int m = factorCount;
    if (progress) progress(RotationStep::Starting, 0.0);
    const Real nReal = n;

    // communalities(i) holds h(i) until the end.
    for (int i = 1; i <= n; ++i) {
        Real sum = 0;
        for (int j = 1; j <= m; ++j) sum += pattern(i, j) * pattern(i, j);
        const Real h = std::sqrt(sum);
        communalities(i) = h;
        // A variable with no loadings keeps its zero row instead of dividing by h = 0.
        if (h == 0) continue;
        for (int j = 1; j <= m; ++j) pattern(i, j) = pattern(i, j) / h;
    }
    if (progress) progress(RotationStep::Normalised, 0.0);

    Vector u;
    Vector v;
    int cycles = 0;
    bool rotated = false;
    do {
        rotated = false;
        ++cycles;
        for (int p = 1; p <= m; ++p)
            for (int q = p + 1; q <= m; ++q) {
                if (RotatePair(n, p, q, nReal, pattern, u, v, progress)) rotated = true;
                screen::Poll();
            }
    } while (rotated && cycles < kMaxCycles);

    for (int j = 1; j <= m; ++j) {
        Real sum = 0;
        for (int i = 1; i <= n; ++i) {
            pattern(i, j) = pattern(i, j) * communalities(i);
            sum += pattern(i, j) * pattern(i, j);
        }
        factorPercentages(j) = (sum / nReal) * 100.0;
    }
    for (int i = 1; i <= n; ++i) communalities(i) = communalities(i) * communalities(i) * 100.0;
    if (progress) progress(RotationStep::Complete, 0.0);
    return cycles;
}

void ShowRotationProgress(RotationStep step, Real angle) {
    switch (step) {
        case RotationStep::Starting:
            screen::GoToXY(13, 4);
            screen::Write("Starting Rotation");
            screen::EndLine();
            break;
        case RotationStep::Normalised:
            screen::GoToXY(9, kAngleRow);
            screen::Write("Angle of Rotation = ");
            break;
        case RotationStep::Angle:
            screen::GoToXY(kAngleColumn, kAngleRow);
            screen::ClearToEndOfLine();
            screen::Write(resultfiles::FormatFixed(angle, 3));
            break;
        case RotationStep::Complete:
            screen::GoToXY(9, kAngleRow);
            screen::ClearToEndOfLine();
            screen::GoToXY(13, kAngleRow);
            screen::Write("Rotation Complete");
            break;
    }
}

void WriteRotationFiles(const std::string& fileName, const std::string& dataPath, int variableCount,
                        int factorCount, const Matrix& pattern, const Vector& factorPercentages,
                        const Vector& communalities, const resultfiles::LabelList& variableLabels,
                        const resultfiles::LabelList& factorLabels) {
    // The three files belong together: all are checked before the first is replaced.
    resultfiles::CheckMatrixValues(variableCount, factorCount, pattern);
    resultfiles::CheckVectorValues(factorCount, factorPercentages);
    resultfiles::CheckVectorValues(variableCount, communalities);
    resultfiles::WriteMatrixFile(settings::ResultFile(dataPath, fileName, "rev"), variableCount,
                                 factorCount, pattern, variableLabels, factorLabels);
    resultfiles::WriteVectorFile(settings::ResultFile(dataPath, fileName, "rpt"), factorCount,
                                 factorPercentages, factorLabels);
    resultfiles::WriteVectorFile(settings::ResultFile(dataPath, fileName, "rcm"), variableCount,
                                 communalities, variableLabels);
}

void RotationStage() {
    screen::OpenWindow(2, screen::WorkRect, "< VARIMAX ROTATION >");
    screen::ClearWindow();
    const settings::AnalysisSettings settings = settings::LoadSettings();

    Matrix pattern;
    Vector factorPercentages;
    Vector communalities;
    resultfiles::LabelList variableLabels;
    resultfiles::LabelList factorLabels;
    const resultfiles::FileHeader header = resultfiles::ReadMatrixFile(
        settings::ResultFile(settings, "uev"), pattern, &factorLabels, &variableLabels);
    const int variableCount = header.rows;
    const int factorCount = header.columns;

    VarimaxRotate(variableCount, factorCount, pattern, factorPercentages, communalities,
                  ShowRotationProgress);
    WriteRotationFiles(settings.FileName, settings.DataPath, variableCount, factorCount, pattern,
                       factorPercentages, communalities, variableLabels, factorLabels);
    resultfiles::FreeLabelList(variableCount, variableLabels);
    resultfiles::FreeLabelList(factorCount, factorLabels);
}

}  // namespace varimax
