// Stage 6: choice of a result group and of the screen or the printer, and the paginated
// layout of every table.
#pragma once

#include "settings/settings.h"

namespace printing {

// The groups of results of `settings` in `folder` on the screen or the printer, as the user
// chooses them, until the user leaves.
void PrintStage(const settings::AnalysisSettings& settings, const settings::AnalysisFolder& folder);

}  // namespace printing
