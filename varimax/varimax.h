// Stage 4: varimax rotation with Kaiser normalisation and the rotated solution files
// (.rev, .rpt, .rcm).
#pragma once

#include "resultfiles/resultfile.h"

namespace varimax {

void RotationStage();

}  // namespace varimax
