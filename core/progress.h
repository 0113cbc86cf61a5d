// What a long computation tells whoever watches it, and where it lets the user break in.
// The numerical kernels take one of these; they never draw or read keys themselves.
#pragma once

#include <cstdint>

#include "core/matrix.h"

namespace core {

// Every notification does nothing unless a watcher overrides it, so a plain Progress is the
// silent watcher of a run without a user. Any of them may throw FatalError(kUserBreak).
class Progress {
  public:
    virtual ~Progress() = default;

    // Called often inside the long loops: a watcher that noticed a user break throws here.
    virtual void Poll() {}

    // A counted part of a long computation (the replications of a simulation, the starts of a
    // rotation, the pairs of a matrix, the resamples of a bootstrap): `done` of its `total`
    // items are finished. Called from one thread only, the one that polls.
    virtual void Counted(std::int64_t /*done*/, std::int64_t /*total*/) {}

    // Scoring: the first `subjects` of the pass have their scores (in steps of many subjects
    // when threads score them).
    virtual void SubjectsScored(std::int64_t /*subjects*/) {}

    // Root extraction: root k is about to be tried; root k reached this eigenvalue (shown
    // before it is accepted or rejected).
    virtual void RootStarted(int /*root*/) {}
    virtual void RootTried(int /*root*/, Real /*eigenvalue*/) {}

    // Varimax: it starts, the rows are normalised, a pair is rotated by `angle` radians, done.
    virtual void RotationStarted() {}
    virtual void RowsNormalised() {}
    virtual void PairRotated(Real /*angle*/) {}
    virtual void RotationComplete() {}
};

}  // namespace core
