// Stage 5: scoring weights and factor scores for the unrotated and the rotated solution
// (.usc, .uwt, .rsc, .rwt).
#pragma once

#include "resultfiles/resultfile.h"

namespace scores {

void ScoringStage(resultfiles::Matrix& workMatrix, resultfiles::Vector& means,
                  resultfiles::Vector& sigmas);

}  // namespace scores
