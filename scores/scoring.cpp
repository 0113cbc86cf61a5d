#include "scores/scoring.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "screen/terminal.h"
#include "shell/settings.h"

namespace scores {

namespace {

using resultfiles::Matrix;
using resultfiles::Real;
using resultfiles::Vector;

constexpr std::string_view kScratchLabel = "garb";
constexpr std::size_t kValueFieldWidth = 17;

// The 17-character value field, written straight into a line buffer because a score file holds
// one field per subject and factor. The value is first printed correctly rounded to 17 significant
// digits; rounding those half up at the twelfth digit gives the field, except where the digits
// after the eleventh read exactly 500000 (the exact value may lie just below the tie) or the
// exponent needs three digits: those rare values go to the shared formatter, which decides
// from the exact binary value.
void AppendValueField(std::string& line, Real value) {
    if (value == 0) {  // negative zero too
        line += " 0.0000000000E+00";
        return;
    }
    if (!std::isfinite(value)) {
        line += resultfiles::FormatValueField(value);
        return;
    }
    char text[40];
    const auto printed =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16);
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[17];
    digits[0] = p[0];
    for (int d = 1; d < 17; ++d) digits[d] = p[d + 1];  // p[1] is the point
    int exponent = 0;
    std::from_chars(p[19] == '+' ? p + 20 : p + 19, printed.ptr, exponent);
    if (std::string_view(digits + 11, 6) == "500000") {
        line += resultfiles::FormatValueField(value);
        return;
    }
    if (digits[11] >= '5') {
        int d = 10;
        while (d >= 0 && digits[d] == '9') digits[d--] = '0';
        if (d >= 0) {
            ++digits[d];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    if (exponent > 99 || exponent < -99) {
        line += resultfiles::FormatValueField(value);
        return;
    }
    char field[kValueFieldWidth];
    field[0] = negative ? '-' : ' ';
    field[1] = digits[0];
    field[2] = '.';
    for (int d = 1; d <= 10; ++d) field[d + 2] = digits[d];
    field[13] = 'E';
    field[14] = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    field[15] = static_cast<char>('0' + magnitude / 10);
    field[16] = static_cast<char>('0' + magnitude % 10);
    line.append(field, kValueFieldWidth);
}

// One value of a subject record. Scoring reads every raw value again, so the plain decimal
// tokens that raw data is made of (sign, up to 19 digits, an optional fraction, no exponent)
// are converted here straight from the input buffer: when the digits form an integer m of at
// most 2^53 and the fraction has f <= 22 digits, m and 10^f are exact doubles and the one
// correctly rounded division m / 10^f is the correctly rounded value of the token, the same
// double the shared reader gives. Every other token (exponents, long mantissas, a token that
// runs past the buffer, a Ctrl-Z, an invalid number) is left unread for resultfiles::ReadReal,
// which applies all the rules and errors of the number reads.
Real ReadValue(resultfiles::InputFile& file) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    const char* text = file.BufferPosition();
    const std::size_t count = file.BufferedCount();
    std::size_t i = 0;
    while (i < count && static_cast<unsigned char>(text[i]) <= 32 &&
           text[i] != resultfiles::kCtrlZ) {
        ++i;
    }
    file.Advance(i);  // the shared reader would skip the same blanks
    text += i;
    const std::size_t available = count - i;
    std::size_t j = 0;
    const bool negative = j < available && text[j] == '-';
    if (j < available && (text[j] == '-' || text[j] == '+')) ++j;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fractionDigits = 0;
    const std::size_t integerStart = j;
    while (j < available && text[j] >= '0' && text[j] <= '9') {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[j++] - '0');
        ++digits;
    }
    if (j == integerStart) return resultfiles::ReadReal(file);
    if (j < available && text[j] == '.') {
        const std::size_t fractionStart = ++j;
        while (j < available && text[j] >= '0' && text[j] <= '9') {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[j++] - '0');
            ++digits;
        }
        fractionDigits = static_cast<int>(j - fractionStart);
        if (fractionDigits == 0) return resultfiles::ReadReal(file);
    }
    if (j == available || static_cast<unsigned char>(text[j]) > 32 || digits > 19 ||
        mantissa > kExactLimit || fractionDigits > 22) {
        return resultfiles::ReadReal(file);
    }
    file.Advance(j);  // the delimiter stays unread, as after every number read
    const Real magnitude = static_cast<Real>(mantissa) / kPowersOfTen[fractionDigits];
    return negative ? -magnitude : magnitude;
}

void WriteLine(resultfiles::AtomicOutputFile& file, std::string_view text) {
    file.Write(text);
    file.WriteLineEnd();
}

// The scratch layout: each count, each "garb" label and each value on a line of its own, with
// no blank after any item; it is read back with the ordinary matrix reader.
void WriteScratchHeader(resultfiles::AtomicOutputFile& file, int rows, int columns) {
    WriteLine(file, std::to_string(rows));
    WriteLine(file, std::to_string(columns));
    for (int k = 1; k <= columns; ++k) WriteLine(file, kScratchLabel);
}

void WriteScratchValue(resultfiles::AtomicOutputFile& file, std::string& field, Real value) {
    field.clear();
    AppendValueField(field, value);
    WriteLine(file, field);
}

}  // namespace

// Mod · A · Λ⁻¹:
//   weights[r,f] = (Σ_{k=1..n} A[k,f] · Mod[r,k]) / λ_f,  r = 1..n, f = 1..m,
// the sums from k = 1 upward. Row r of Mod is held in m[1..n] only while its row of weights is
// formed; the file's own counts are read and ignored.
void ImageWeights(const std::string& fileName, const std::string& dataPath, Matrix& weights,
                  const Matrix& pattern, const Vector& eigenvalues, int factorCount,
                  int variableCount) {
    resultfiles::InputFile mod(shell::ResultFile(dataPath, fileName, "mod"));
    resultfiles::ReadInteger(mod);
    resultfiles::ReadInteger(mod);
    for (int k = 1; k <= variableCount; ++k) resultfiles::ReadLabel(mod);
    Vector m;
    for (int r = 1; r <= variableCount; ++r) {
        resultfiles::ReadLabel(mod);
        for (int k = 1; k <= variableCount; ++k) m(k) = resultfiles::ReadReal(mod);
        for (int f = 1; f <= factorCount; ++f) {
            Real sum = 0;
            for (int k = 1; k <= variableCount; ++k) sum = sum + pattern(k, f) * m(k);
            weights(r, f) = sum;
        }
    }
    mod.Close();
    for (int f = 1; f <= factorCount; ++f) {
        for (int r = 1; r <= variableCount; ++r) weights(r, f) = weights(r, f) / eigenvalues(f);
    }
}

// With W = U · Λ⁻¹ (n x m) on entry, A the unrotated and R the varimax pattern (n x m):
//   P[r,s] = Σ_{k=1..m} W[r,k] · A[s,k]     (n x n, to "temp.w")
//   Q[r,f] = Σ_{k=1..n} P[r,k] · R[k,f]     (n x m, to "temp.r")
// Each product is written to its scratch file and read back before it is used, so both carry
// the 11 significant digits of the value field; this also lets two matrices suffice, since the
// second product needs P and R at the same time. "temp.w" is n x n however small m is.
void RotateWeights(const std::string& fileName, const std::string& dataPath, Matrix& weights,
                   Matrix& pattern, int variableCount, int factorCount) {
    const std::string firstScratch = dataPath + "temp.w";
    const std::string secondScratch = dataPath + "temp.r";
    std::string field;
    {
        resultfiles::AtomicOutputFile scratch(firstScratch);
        WriteScratchHeader(scratch, variableCount, variableCount);
        for (int r = 1; r <= variableCount; ++r) {
            WriteLine(scratch, kScratchLabel);
            for (int s = 1; s <= variableCount; ++s) {
                Real sum = 0;
                for (int k = 1; k <= factorCount; ++k) sum = sum + weights(r, k) * pattern(s, k);
                WriteScratchValue(scratch, field, sum);
            }
        }
        scratch.Commit();
    }
    resultfiles::ReadMatrixFile(shell::ResultFile(dataPath, fileName, "rev"), pattern, nullptr,
                                nullptr);
    resultfiles::ReadMatrixFile(firstScratch, weights, nullptr, nullptr);
    {
        resultfiles::AtomicOutputFile scratch(secondScratch);
        WriteScratchHeader(scratch, variableCount, factorCount);
        for (int r = 1; r <= variableCount; ++r) {
            WriteLine(scratch, kScratchLabel);
            for (int f = 1; f <= factorCount; ++f) {
                Real sum = 0;
                for (int k = 1; k <= variableCount; ++k) sum = sum + weights(r, k) * pattern(k, f);
                WriteScratchValue(scratch, field, sum);
            }
        }
        scratch.Commit();
    }
    resultfiles::ReadMatrixFile(secondScratch, weights, nullptr, nullptr);
    resultfiles::EraseFile(firstScratch);
    resultfiles::EraseFile(secondScratch);
}

void WriteWeightFile(const std::string& fileName, const std::string& dataPath,
                     const Matrix& weights, int variableCount, int factorCount, char kind,
                     const resultfiles::LabelList& variableLabels,
                     const resultfiles::LabelList& factorLabels) {
    const std::string extension{kind, 'w', 't'};
    resultfiles::WriteMatrixFile(shell::ResultFile(dataPath, fileName, extension), variableCount,
                                 factorCount, weights, variableLabels, factorLabels);
}

// For subject s with values x[1..n]:
//   z[i] = (x[i] − mean[i]) / sigma[i]            (z[i] = 0 where sigma[i] = 0)
//   score[s,k] = Σ_{i=1..n} weights[i,k] · z[i]   accumulated as score := w·z + score, i upward.
// The raw data is streamed one subject at a time and each score line goes out through one
// buffer, so memory does not grow with the number of subjects. The file is the matrix layout
// written line by line; its row count may exceed 100.
void WriteScoreFile(const std::string& fileName, const std::string& dataPath, char kind,
                    int factorCount, int variableCount, const Matrix& weights, const Vector& means,
                    const Vector& sigmas, Vector& z, const resultfiles::LabelList& factorLabels) {
    resultfiles::RawDataFile raw = resultfiles::OpenRawData(dataPath, fileName);
    const std::string extension{kind, 's', 'c'};
    resultfiles::AtomicOutputFile scores(shell::ResultFile(dataPath, fileName, extension));
    // The labels skipped are the rows of .uev, not the file's own count (the stage has made
    // sure the two agree).
    for (int i = 1; i <= variableCount; ++i) resultfiles::ReadLabel(raw.file);
    const std::int64_t subjectCount = raw.subjectCount;

    std::string line = std::to_string(subjectCount) + ' ' + std::to_string(factorCount);
    WriteLine(scores, line);
    line.clear();
    for (int k = 1; k <= factorCount; ++k) {
        line += resultfiles::GetLabel(k, factorLabels);
        line += ' ';
    }
    WriteLine(scores, line);

    // The weights row by row, the means and the standard deviations in plain storage, checked
    // once here rather than at every one of the subjectCount x variableCount x factorCount
    // products; the raw values too are gathered before they are combined, so that the
    // conversions and divisions of a record overlap.
    constexpr std::size_t kMax = resultfiles::MaxVariables;
    std::array<Real, kMax * kMax> weightRows{};
    std::array<Real, kMax> mean{};
    std::array<Real, kMax> sigma{};
    for (int i = 1; i <= variableCount; ++i) {
        for (int k = 1; k <= factorCount; ++k) {
            weightRows[static_cast<std::size_t>((i - 1) * factorCount + (k - 1))] = weights(i, k);
        }
        mean[static_cast<std::size_t>(i - 1)] = means(i);
        sigma[static_cast<std::size_t>(i - 1)] = sigmas(i);
    }
    std::array<Real, kMax> x{};
    std::array<Real, kMax> score{};
    for (std::int64_t s = 1; s <= subjectCount; ++s) {
        screen::Poll();
        line = resultfiles::ReadLabel(raw.file);
        line += ' ';
        for (int i = 0; i < variableCount; ++i) x[i] = ReadValue(raw.file);
        score.fill(0);
        const Real* weightRow = weightRows.data();
        for (int i = 0; i < variableCount; ++i, weightRow += factorCount) {
            // A variable with no spread carries no information about the subject: it counts
            // as standardised value 0 rather than a division by zero.
            const Real standardised = sigma[i] == 0 ? 0 : (x[i] - mean[i]) / sigma[i];
            z(i + 1) = standardised;
            // The factors' sums advance together; each still adds its terms in increasing i.
            for (int k = 0; k < factorCount; ++k) score[k] = weightRow[k] * standardised + score[k];
        }
        for (int k = 0; k < factorCount; ++k) {
            AppendValueField(line, score[k]);
            line += ' ';
        }
        WriteLine(scores, line);
    }
    scores.Commit();
    raw.file.Close();
}

}  // namespace scores
