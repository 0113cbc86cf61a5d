// The one pass of stage 2 as arithmetic alone: raw (uncentred) moments gathered a subject at a
// time, then the means, the standard deviations (divisor N) and the correlation matrix.
#pragma once

#include <cstdint>
#include <memory>

#include "core/matrix.h"

namespace correlation {

struct RunningSums;

class RawMoments {
  public:
    // variableCount outside 0..100 is fatal error 201.
    explicit RawMoments(int variableCount);
    RawMoments(const RawMoments&) = delete;
    RawMoments& operator=(const RawMoments&) = delete;
    ~RawMoments();

    // One subject's values of variables 1..n, at values[0..n-1].
    void AddSubject(const core::Real* values);

    // From the subjects added so far (at least one): means(1..n), sigmas(1..n) and the
    // correlation matrix in rows and columns 1..n of `correlations`.
    void Finish(core::Matrix& correlations, core::Vector& means, core::Vector& sigmas);

  private:
    int n_;
    std::int64_t subjects_ = 0;
    std::unique_ptr<RunningSums> sums_;
};

}  // namespace correlation
