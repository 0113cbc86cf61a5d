// How an iterative method ended: every extraction, rotation, polychoric pair and bootstrap
// resample returns one of these beside its result, and the output always states it.
#pragma once

namespace efa {

struct Convergence {
    bool converged = false;
    int iterations = 0;
    double criterion = 0;     // the method's objective at the end
    double gradientNorm = 0;  // of the objective (projected, for rotations), at the end
    double tolerance = 0;     // what the stopping rule held the gradient or the step to
};

}  // namespace efa
