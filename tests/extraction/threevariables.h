// The correlation matrix of three variables that the extraction tests share, with and without
// the screen linked.
#pragma once

#include "core/matrix.h"

namespace extractiontest {

// r12 = 0.6, r13 = 0.3, r23 = 0.2: roots about 1.7643, 0.8455 and 0.3901.
inline core::Matrix ThreeVariables() {
    core::Matrix r;
    const core::Real values[3][3] = {{1.0, 0.6, 0.3}, {0.6, 1.0, 0.2}, {0.3, 0.2, 1.0}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) r(i, j) = values[i - 1][j - 1];
    return r;
}

}  // namespace extractiontest
