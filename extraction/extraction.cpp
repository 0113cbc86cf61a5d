#include "extraction/extraction.h"

namespace extraction {
void ExtractionStage(resultfiles::Matrix&) {}
}  // namespace extraction
