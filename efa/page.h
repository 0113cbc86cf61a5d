// The report page of a `korvant efa` analysis: one self-contained HTML document (inline CSS and
// SVG, no script, nothing fetched) made with the report library's pieces.
#pragma once

#include <string>

#include "efa/output.h"

namespace efa {

struct PageOptions {
    double hideBelow = 0.30;  // loadings of smaller magnitude are shown faintly
    std::string date;         // as shown, e.g. "2026-12-23 15:30:00 UTC"
};

std::string AnalysisPage(const AnalysisRecord& record, const PageOptions& options);

}  // namespace efa
