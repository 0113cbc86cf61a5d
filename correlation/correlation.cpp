#include "correlation/correlation.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "correlation/imagecovariance.h"
#include "screen/toolkit.h"

namespace correlation {

namespace {

using resultfiles::LabelList;
using resultfiles::Matrix;
using resultfiles::MaxVariables;
using resultfiles::Real;
using resultfiles::Vector;

// The running sums of the one pass, in plain arrays (0-based) so that the per-record update
// runs over contiguous rows without range checks and the compiler can vectorise it. Only the
// upper triangle of the products is gathered: x(i) * x(j) and x(j) * x(i) are the same number,
// so the lower triangle would repeat it bit for bit.
constexpr int kBlockRecords = 4;
struct RunningSums {
    Real values[MaxVariables];
    Real products[MaxVariables][MaxVariables];
    // Records wait here until a block is full, so that each cell is loaded and stored once per
    // block rather than once per record.
    Real block[kBlockRecords][MaxVariables];
    int held;
    Real firstRecord[MaxVariables];
    bool varies[MaxVariables];  // a value differs from the first record's
};

//   values(i)      += x(s, i)
//   products(i, j) += x(s, i) * x(s, j)      for j = i .. n
// for the held records s in reading order: each cell still adds its terms one by one from
// subject 1 upward, only fewer of its partial sums go through memory.
// Deliberate: a block's products are added to the cell one after another, left to right; summing
// them first and adding the block's total would change the last bits of every result.
// The AVX2 clone only makes the vectors wider: its additions and products are the same IEEE
// operations in the same order (and nothing is contracted into fused multiply-adds).
__attribute__((target_clones("avx2", "default"))) void AccumulateHeldRecords(RunningSums& sums,
                                                                             int n) {
    if (sums.held == kBlockRecords) {
        for (int i = 0; i < n; ++i) {
            Real value = sums.values[i];
            for (int k = 0; k < kBlockRecords; ++k) value = value + sums.block[k][i];
            sums.values[i] = value;
            Real* row = sums.products[i];
            for (int j = i; j < n; ++j) {
                Real cell = row[j];
                for (int k = 0; k < kBlockRecords; ++k) {
                    cell = cell + sums.block[k][i] * sums.block[k][j];
                }
                row[j] = cell;
            }
        }
    } else {
        for (int k = 0; k < sums.held; ++k) {
            const Real* x = sums.block[k];
            for (int i = 0; i < n; ++i) {
                sums.values[i] = sums.values[i] + x[i];
                Real* row = sums.products[i];
                for (int j = i; j < n; ++j) row[j] = row[j] + x[i] * x[j];
            }
        }
    }
    sums.held = 0;
}

void HoldRecord(RunningSums& sums, int n, const Vector& record, bool first) {
    Real* x = sums.block[sums.held];
    for (int i = 1; i <= n; ++i) x[i - 1] = record(i);
    if (first) {
        for (int i = 0; i < n; ++i) sums.firstRecord[i] = x[i];
    }
    for (int i = 0; i < n; ++i) sums.varies[i] = sums.varies[i] || x[i] != sums.firstRecord[i];
    if (++sums.held == kBlockRecords) AccumulateHeldRecords(sums, n);
}

void WriteAt(int x, int y, std::string_view text) {
    screen::GoToXY(x, y);
    screen::ClearToEndOfLine();
    screen::Write(text);
}

void ShowSubjectNumber(std::int64_t subject) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, subject).ptr;
    WriteAt(28, 5, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

void CorrelationStage(Matrix& workMatrix) {
    const settings::AnalysisSettings settings = settings::LoadSettings();
    // A file edited after it was chosen may now declare counts the stage cannot use; it is
    // refused (and its name reset) before anything is shown or written.
    if (screen::RefuseRawDataCounts(
            settings::CheckRawDataCounts(settings.FileName, settings.DataPath))) {
        return;
    }
    screen::OpenWindow(2, screen::WorkRect, "< CORRELATION ANALYSIS >");
    screen::ClearWindow();

    LabelList labels;
    Vector means;
    Vector sigmas;
    const int n = ComputeCorrelations(settings, workMatrix, labels, means, sigmas);
    WriteCorrelationResults(settings, n, workMatrix, means, sigmas, labels);
    if (settings.Method == 'I') ImageCovariance(settings, workMatrix, n, labels);
    resultfiles::FreeLabelList(n, labels);
}

// With x(s, i) the value of variable i for subject s and N subjects, from raw (uncentred)
// moments gathered in one pass:
//   mean(i)  = (sum_s x(s, i)) / N
//   sigma(i) = sqrt((sum_s x(s, i)^2) / N - mean(i)^2)                    (divisor N)
//   r(i, j)  = ((sum_s x(s, i) x(s, j)) / N - mean(i) mean(j)) / (sigma(i) sigma(j))
//   r(i, i)  = 1
// Deliberate: the means are not subtracted before the products are summed. These formulas
// define the stored results, which every later stage depends on, so a two-pass or running
// update must not replace them even though data with a large mean relative to their spread
// lose digits this way.
// A variable with no spread (all values equal, or N = 1) has sigma 0 and correlations 0; a
// variance that rounding leaves slightly negative counts as 0.
int ComputeCorrelations(const settings::AnalysisSettings& settings, Matrix& workMatrix,
                        LabelList& labels, Vector& means, Vector& sigmas) {
    screen::GoToXY(11, 3);
    screen::Write("Starting Calculations");
    screen::EndLine();

    resultfiles::RawDataFile raw = resultfiles::OpenRawData(settings.DataPath, settings.FileName);
    const std::int64_t subjectCount = raw.subjectCount;
    const int n = static_cast<int>(raw.variableCount);
    labels = resultfiles::NewLabelList(n);
    resultfiles::ReadLabelList(raw.file, n, labels);

    // The range-checked clearing also refuses a count above 100 before the unchecked sums
    // below are touched.
    for (int i = 1; i <= n; ++i) {
        means(i) = 0;
        sigmas(i) = 0;
        for (int j = 1; j <= n; ++j) workMatrix(i, j) = 0;
    }
    RunningSums sums{};

    WriteAt(11, 5, "Reading Subject #");
    for (std::int64_t s = 1; s <= subjectCount; ++s) {
        ShowSubjectNumber(s);
        screen::Poll();
        resultfiles::ReadSubject(raw.file, n, sigmas);
        HoldRecord(sums, n, sigmas, s == 1);
    }
    AccumulateHeldRecords(sums, n);
    for (int i = 1; i <= n; ++i) {
        means(i) = sums.values[i - 1];
        for (int j = i; j <= n; ++j) {
            workMatrix(i, j) = sums.products[i - 1][j - 1];
            workMatrix(j, i) = sums.products[i - 1][j - 1];
        }
    }

    WriteAt(11, 5, "Computing Means and Sigmas");
    const Real count = static_cast<Real>(subjectCount);
    for (int i = 1; i <= n; ++i) {
        means(i) = means(i) / count;
        Real variance = workMatrix(i, i) / count - means(i) * means(i);
        // Equal values have no spread, whatever remainder the raw moments leave.
        if (!sums.varies[i - 1] || variance < 0) variance = 0;
        sigmas(i) = std::sqrt(variance);
    }
    // Row i reads the raw sums W(i, j), j >= i, which earlier rows have not yet overwritten.
    for (int i = 1; i <= n; ++i) {
        for (int j = i; j <= n; ++j) {
            if (sigmas(j) != 0 && sigmas(i) != 0) {
                workMatrix(j, i) =
                    (workMatrix(i, j) / count - means(i) * means(j)) / (sigmas(i) * sigmas(j));
            } else {
                workMatrix(j, i) = 0;
            }
            workMatrix(i, j) = workMatrix(j, i);
        }
        workMatrix(i, i) = 1;
    }
    raw.file.Close();

    WriteAt(11, 5, "Calculations Complete");
    screen::EndLine();
    return n;
}

void WriteCorrelationResults(const settings::AnalysisSettings& settings, int n,
                             const Matrix& workMatrix, const Vector& means, const Vector& sigmas,
                             const LabelList& labels) {
    // The message stays while all three files are written; nothing follows it.
    WriteAt(11, 7, "Writing Matrix To Disk");
    // A value that the field cannot hold (a mean of 1E+100, say) must not leave a new .cor
    // beside the .mns and .sig of an earlier run.
    resultfiles::CheckMatrixValues(n, n, workMatrix);
    resultfiles::CheckVectorValues(n, means);
    resultfiles::CheckVectorValues(n, sigmas);
    resultfiles::WriteMatrixFile(settings::ResultFile(settings, "cor"), n, n, workMatrix, labels,
                                 labels);
    resultfiles::WriteVectorFile(settings::ResultFile(settings, "mns"), n, means, labels);
    resultfiles::WriteVectorFile(settings::ResultFile(settings, "sig"), n, sigmas, labels);
}

}  // namespace correlation
