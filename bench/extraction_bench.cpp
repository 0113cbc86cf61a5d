// Stages 3 and 4 without their files and dialogs: 100 roots extracted from a 100 x 100 matrix,
// and varimax of a 100 x 20 pattern, each with its progress drawn to the scripted screen.
// Goal: each well under 50 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "extraction/roots.h"
#include "resultfiles/resultfile.h"
#include "screen/terminal.h"
#include "screen/toolkit.h"
#include "screenui/screenui.h"
#include "varimax/varimax.h"

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

constexpr int kVariables = 100;
constexpr int kFactors = 20;

void UseScriptedScreen(const char* title) {
    screen::UseBackend(screen::MakeScriptedBackend(""));
    screen::InitScreen();
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, title);
    screen::ClearWindow();
}

// r(i,j) = 0.5^|i-j|: positive definite with every root between 1/3 and 3, so all 100 roots
// pass a minimum eigenvalue of 0.1.
Matrix Correlations() {
    Matrix r;
    for (int i = 1; i <= kVariables; ++i)
        for (int j = 1; j <= kVariables; ++j) r(i, j) = std::pow(0.5, i > j ? i - j : j - i);
    return r;
}

void BM_ExtractRoots(benchmark::State& state) {
    UseScriptedScreen("< EXTRACTING ROOTS >");
    const Matrix analysed = Correlations();
    Matrix residual;
    int factorCount = 0;
    screenui::ScreenUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        residual = analysed;
        state.ResumeTiming();
        const extraction::ExtractedRoots roots =
            extraction::ExtractRoots({kVariables, kVariables, 0.1}, residual, ui);
        factorCount = roots.factorCount;
        benchmark::DoNotOptimize(roots.eigenvalues);
    }
    state.counters["roots"] = factorCount;
}
BENCHMARK(BM_ExtractRoots)->Unit(benchmark::kMillisecond);

// Loadings between -0.9 and 0.9 from a fixed xorshift sequence.
Matrix Pattern() {
    Matrix pattern;
    std::uint64_t seed = 88172645463325252ull;
    for (int i = 1; i <= kVariables; ++i)
        for (int j = 1; j <= kFactors; ++j) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            pattern(i, j) = static_cast<Real>(seed % 1801) / 1000.0 - 0.9;
        }
    return pattern;
}

void BM_VarimaxRotate(benchmark::State& state) {
    UseScriptedScreen("< VARIMAX ROTATION >");
    const Matrix unrotated = Pattern();
    Matrix pattern;
    Vector factorPercentages;
    Vector communalities;
    int cycles = 0;
    screenui::ScreenUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        pattern = unrotated;
        state.ResumeTiming();
        cycles = varimax::VarimaxRotate(kVariables, kFactors, pattern, factorPercentages,
                                        communalities, ui);
        benchmark::DoNotOptimize(pattern);
    }
    state.counters["cycles"] = cycles;
}
BENCHMARK(BM_VarimaxRotate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
