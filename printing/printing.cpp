#include "printing/printing.h"

namespace printing {
void PrintStage() {}
}  // namespace printing
