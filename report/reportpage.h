// The report page: one self-contained HTML document (inline CSS and SVG, no script, nothing
// fetched) with six sections, each shown when its files exist and otherwise naming the stage
// that makes them.
#pragma once

#include <string>
#include <string_view>

#include "core/progress.h"
#include "report/reportinputs.h"

namespace report {

struct PageOptions {
    double hideBelow = 0.30;             // loadings of smaller magnitude are shown faintly
    int replications = 100;              // parallel analysis
    std::string date;                    // as shown, e.g. "2026-12-23 15:30:00 UTC"
    std::string version;                 // the program's version
    core::Progress* progress = nullptr;  // polled through the long computations; may throw
    int threads = 1;                     // for the replications; the page is the same at any count
};

std::string ReportPage(const ReportInputs& inputs, const PageOptions& options);

// The order in which the loadings tables list the variables: grouped under the factor with the
// largest absolute loading (the first such factor on a tie), the groups in factor order, and
// within a group by decreasing absolute loading on that factor (file order on a tie). 0-based.
std::vector<int> LoadingOrder(const Eigen::MatrixXd& loadings);

// The page's style sheet, for the other pages made from these pieces.
std::string_view PageStyle();

// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS UTC".
std::string UtcDate(long long seconds);

}  // namespace report
