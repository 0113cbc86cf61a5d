// The screen layer's costs that the stages pay: Poll(), called once per subject record or
// iteration, must cost next to nothing; drawing a full screen of text is the heaviest thing
// any window does. Run with the scripted back end, so only the layer itself is measured.
#include <benchmark/benchmark.h>

#include <string>

#include "screen/toolkit.h"

namespace {

void BM_Poll(benchmark::State& state) {
    screen::UseBackend(screen::MakeScriptedBackend(""));
    screen::InitScreen();
    for (auto _ : state) screen::Poll();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Poll);

void BM_FullScreenWrite(benchmark::State& state) {
    screen::UseBackend(screen::MakeScriptedBackend(""));
    screen::InitScreen();
    const std::string row(screen::kScreenColumns, 'x');
    for (auto _ : state) {
        screen::OpenWindow(screen::FrameStyle::Double, screen::MainRect, "<<<< KORVANT >>>>");
        screen::ClearWindow();
        for (int line = 1; line <= 22; ++line) screen::Write(row.substr(0, 78));
        benchmark::DoNotOptimize(screen::Cells());
    }
}
BENCHMARK(BM_FullScreenWrite);

void BM_SaveRestoreScreen(benchmark::State& state) {
    screen::UseBackend(screen::MakeScriptedBackend(""));
    screen::InitScreen();
    screen::ScreenImage image;
    for (auto _ : state) {
        screen::SaveScreen(image);
        screen::RestoreScreen(image);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_SaveRestoreScreen);

}  // namespace

BENCHMARK_MAIN();
