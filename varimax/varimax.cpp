#include "varimax/varimax.h"

namespace varimax {
void RotationStage() {}
}  // namespace varimax
