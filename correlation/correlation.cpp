#include "correlation/correlation.h"

namespace correlation {
void CorrelationStage(resultfiles::Matrix&) {}
}  // namespace correlation
