// The rotations of `korvant efa` on loadings of 100 x 5 and 1,000 x 10, each converged to the
// rotation tolerance, with the iterations it took. bench/compare_rotation.sh times R's
// GPArotation on the same loadings beside it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/threadpool.h"
#include "efa/rotation.h"

namespace {

// A cluster structure with a smooth perturbation, turned by Givens rotations through
// 0.4 + 0.1 j radians in the planes (j, j + 1): a closed form that the R script builds
// identically (0-based i and j here, 1-based there).
Eigen::MatrixXd Loadings(int p, int k) {
    Eigen::MatrixXd a(p, k);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < k; ++j)
            a(i, j) = (j == i % k ? 0.6 : 0.0) + 0.15 * std::sin(1.7 * (i + 1) + 2.3 * (j + 1));
    for (int j = 0; j + 1 < k; ++j) {
        const double c = std::cos(0.4 + 0.1 * j), s = std::sin(0.4 + 0.1 * j);
        for (int i = 0; i < p; ++i) {
            const double x = a(i, j), y = a(i, j + 1);
            a(i, j) = c * x - s * y;
            a(i, j + 1) = s * x + c * y;
        }
    }
    return a;
}

void BM_Rotate(benchmark::State& state, efa::RotationMethod method) {
    const Eigen::MatrixXd a =
        Loadings(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    efa::RotationOptions options;
    options.method = method;
    options.threads = core::ThreadCount();  // geomin's starts, as korvant efa shares them
    efa::Rotation r;
    for (auto _ : state) {
        r = efa::RotateLoadings(a, options);
        benchmark::DoNotOptimize(r.pattern.data());
    }
    state.counters["iterations"] = r.convergence.iterations;
    state.counters["converged"] = r.convergence.converged;
    state.counters["starts"] = r.starts;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({100, 5})->Args({1000, 10})->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Rotate, varimax, efa::RotationMethod::Varimax)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Rotate, quartimin, efa::RotationMethod::Quartimin)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Rotate, geominQ, efa::RotationMethod::GeominQ)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Rotate, promax, efa::RotationMethod::Promax)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
