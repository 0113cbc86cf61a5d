// Stage 6: choice of a result group and of the screen or the printer, and the paginated
// layout of every table.
#pragma once

namespace printing {

void PrintStage();

}  // namespace printing
