// The matrix and vector result files written under a name of their own, as a test or the fuzzer
// sets them up; the program writes them only as members of a stage's ResultGroup. Each file is
// replaced atomically, so a failure (a value that cannot be written, a full disk) leaves the
// old file whole. Header-only, so that the fuzzer can use it too.
#pragma once

#include <string>

#include "core/matrix.h"
#include "resultfiles/resultfile.h"
#include "resultfiles/textfiles.h"

namespace testsupport {

// fileName is the whole DOS-style name (path + name + "." + extension).
inline void WriteMatrixFile(const std::string& fileName, int rows, int columns,
                            const core::Matrix& matrix, const core::LabelList& rowLabels,
                            const core::LabelList& columnLabels) {
    resultfiles::AtomicOutputFile file(fileName);
    resultfiles::WriteMatrixFile(file, rows, columns, matrix, rowLabels, columnLabels);
    file.Commit();
}

inline void WriteVectorFile(const std::string& fileName, int n, const core::Vector& vector,
                            const core::LabelList& labels) {
    resultfiles::AtomicOutputFile file(fileName);
    resultfiles::WriteVectorFile(file, n, vector, labels);
    file.Commit();
}

}  // namespace testsupport
