// Stage 2: means, standard deviations (divisor N) and correlations in one pass over the raw
// data; under the image method also the inverse, the image covariance and regression weights.
#pragma once

#include "resultfiles/resultfile.h"

namespace correlation {

void CorrelationStage(resultfiles::Matrix& workMatrix);

}  // namespace correlation
