// The minimum eigenvalue that `korvant run` gave stage 3, kept beside the results in a file of
// its own, NAME.conditions, that no stage, printout or verify reads. The menu's dialog keeps no
// value, so the file also holds the SHA-256 of the .uel that run wrote: a solution written
// since (by the menu, or a run that failed before it stored the file) no longer matches it, and
// the value is then unknown instead of wrong.
#pragma once

#include <optional>
#include <string>

#include "settings/settings.h"

namespace report {

// What is known of stage 3's minimum eigenvalue.
struct StoredMinimum {
    bool known = false;
    std::optional<double> value;  // known without a value: a factor count was asked for alone
};

// Writes NAME.conditions for the .uel now beside the results (replacing it whole); nullopt
// stands for no minimum. A failure is a fatal error of the file layer.
void StoreMinEigenvalue(const settings::AnalysisSettings& settings,
                        std::optional<double> minEigenvalue);

// The stored value when NAME.conditions matches the .uel; unknown otherwise (no file, another
// .uel, a file that is not one).
StoredMinimum ReadStoredMinEigenvalue(const settings::AnalysisSettings& settings);

}  // namespace report
