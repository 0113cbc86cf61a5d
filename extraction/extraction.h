// Stage 3: the factor conditions dialog, root extraction by power iteration with deflation,
// and the unrotated solution files (.uev, .uel, .uet).
#pragma once

#include "resultfiles/resultfile.h"

namespace extraction {

void ExtractionStage(resultfiles::Matrix& workMatrix);

}  // namespace extraction
