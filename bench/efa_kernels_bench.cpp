// The kernels of `korvant efa` on the correlation matrix of 5,000 simulated subjects of 100
// variables (five factors, or twenty): each extraction method converged to the floor of double
// arithmetic, and the parallel analysis of the reduced matrix (100 replications).
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/randomstream.h"
#include "core/threadpool.h"
#include "efa/extraction.h"
#include "efa/factorcount.h"

namespace {

constexpr int kVariables = 100;
constexpr int kSubjects = 5000;

// Variable i loads 0.4 to 0.74 on factor i mod k and 0.1 on the next one.
Eigen::MatrixXd SimulatedCorrelations(int factors) {
    Eigen::MatrixXd loadings = Eigen::MatrixXd::Zero(kVariables, factors);
    for (int i = 0; i < kVariables; ++i) {
        loadings(i, i % factors) = 0.4 + 0.4 * (i % 7) / 7.0;
        loadings(i, (i + 1) % factors) = 0.1;
    }
    core::RandomStream random(20261225);
    Eigen::MatrixXd data(kSubjects, kVariables);
    Eigen::VectorXd common(factors);
    for (int s = 0; s < kSubjects; ++s) {
        for (int f = 0; f < factors; ++f) common(f) = random.NextNormal();
        for (int i = 0; i < kVariables; ++i)
            data(s, i) = loadings.row(i).dot(common) +
                         std::sqrt(1 - loadings.row(i).squaredNorm()) * random.NextNormal();
    }
    const Eigen::MatrixXd centred = data.rowwise() - data.colwise().mean();
    const Eigen::MatrixXd scatter = centred.transpose() * centred;
    const Eigen::VectorXd scale = scatter.diagonal().cwiseSqrt().cwiseInverse();
    return scale.asDiagonal() * scatter * scale.asDiagonal();
}

void BM_Extract(benchmark::State& state) {
    const auto method = static_cast<efa::ExtractionMethod>(state.range(0));
    const int factors = static_cast<int>(state.range(1));
    const Eigen::MatrixXd r = SimulatedCorrelations(factors);
    for (auto _ : state) {
        const efa::Extraction e = efa::ExtractFactors(r, {.method = method, .factors = factors});
        benchmark::DoNotOptimize(e.loadings.data());
        state.counters["converged"] = e.convergence.converged;
        state.counters["gradient"] = e.convergence.gradientNorm;
    }
}
// Methods in the order of ExtractionMethod: minres, uls, pa, ml, pca.
BENCHMARK(BM_Extract)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {5, 20}})
    ->ArgNames({"method", "factors"})
    ->Unit(benchmark::kMillisecond);

void BM_ReducedParallel(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            efa::ReducedParallelPercentiles(100000, kVariables, 100, core::ThreadCount()).data());
}
BENCHMARK(BM_ReducedParallel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
