#include "scores/scores.h"

namespace scores {
void ScoringStage(resultfiles::Matrix&, resultfiles::Vector&, resultfiles::Vector&) {}
}  // namespace scores
