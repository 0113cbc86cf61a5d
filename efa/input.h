// What `korvant efa` analyses: a table (CSV/TSV, SPSS, Stata, SAS) read through the import
// readers, a raw data file NAME.dat, or a correlation matrix with its subject count. Failures
// are interchange::InterchangeError with a sysexits.h status and a message naming the place.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace efa {

enum class MissingRule {
    Refuse,    // a missing value in an analysed column refuses the input
    Listwise,  // subjects with a missing value are dropped
    Pairwise,  // kept as NaN; each correlation from the subjects who have both values
};

struct InputOptions {
    std::string path;                    // the table or NAME.dat; the matrix with `matrix`
    bool matrix = false;                 // path is a correlation matrix (CSV)
    std::int64_t matrixSubjects = 0;     // its N (--n)
    std::vector<std::string> variables;  // empty: every numeric column
    std::string idColumn;                // empty: the row numbers
    char delimiter = 0;                  // 0: sniffed
    MissingRule missing = MissingRule::Refuse;
};

// Either data (values n x p, NaN for a missing value under pairwise only, identifiers beside
// them) or a correlation matrix; labels name the p variables in either case.
struct Input {
    std::vector<std::string> labels;
    Eigen::MatrixXd values;
    std::vector<std::string> identifiers;
    std::int64_t dropped = 0;  // subjects left out under listwise
    bool isMatrix = false;
    Eigen::MatrixXd matrix;
    std::int64_t subjects = 0;  // rows of values, or the N given with the matrix
};

// Notes (skipped columns, dropped subjects) go to `notes`, one line each, without a prefix.
Input ReadInput(const InputOptions& options, std::ostream& notes);

// A host path as the result-file layer names a file: relative to the current folder, so that
// its drive-letter and case rules leave it as it is.
std::string FileLayerName(const std::string& hostPath);

}  // namespace efa
