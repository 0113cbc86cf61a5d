// Stage 3: the factor conditions dialog, root extraction by power iteration with deflation,
// and the unrotated solution files (.uev, .uel, .uet).
#pragma once

#include <string>

#include "resultfiles/resultfile.h"

namespace extraction {

// Reads the analysed matrix (.cov under method I, .cor otherwise) into workMatrix, asks for the
// factor conditions, extracts the roots and writes the unrotated solution. workMatrix ends
// holding the residual left after the last accepted root, not the analysed matrix.
void ExtractionStage(resultfiles::Matrix& workMatrix);

// Entries 1..count become FACTOR1, FACTOR2, ...
void MakeFactorLabels(int count, resultfiles::LabelList& factorLabels);

// Writes .uev (variableCount x factorCount loadings), .uel (eigenvalues) and .uet (percentages
// of trace), in that order, named dataPath + fileName + "." + extension.
void WriteExtractionFiles(const std::string& fileName, const std::string& dataPath,
                          int variableCount, int factorCount, const resultfiles::Matrix& loadings,
                          const resultfiles::Vector& eigenvalues,
                          const resultfiles::Vector& percentages,
                          const resultfiles::LabelList& variableLabels,
                          const resultfiles::LabelList& factorLabels);

}  // namespace extraction
