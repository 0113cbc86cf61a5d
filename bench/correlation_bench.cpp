// The whole correlation stage (read, accumulate, write) on generated raw data files of 100
// variables with 3-decimal values: 30,000 subjects for the rate (goal: at least 200 MB/s) and
// 1,000,000 subjects for the memory (goal: under 16 MB peak resident, whatever N).
// The files are generated once into $BENCH_DIR (default /tmp/korvant-bench/correlation).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "correlation/correlation.h"
#include "resultfiles/resultfile.h"
#include "screen/terminal.h"
#include "screenui/screenui.h"
#include "settings/settings.h"

namespace {

constexpr int kVariables = 100;

std::filesystem::path BenchDirectory() {
    const char* base = std::getenv("BENCH_DIR");
    return std::filesystem::path(base != nullptr ? base : "/tmp/korvant-bench") / "correlation";
}

// Five latent factors plus noise, so that the correlations are neither all 0 nor all 1;
// values are whole thousandths written with three decimals, about 8 characters each.
void GenerateRawData(const std::filesystem::path& path, int subjects) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
    std::fprintf(out, "%d %d\r\n", subjects, kVariables);
    for (int i = 1; i <= kVariables; ++i) std::fprintf(out, "V%d ", i);
    std::fputs("\r\n", out);
    std::uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::int64_t>(state % 20001) - 10000;  // -10000 .. 10000
    };
    char line[2048];
    for (int s = 1; s <= subjects; ++s) {
        std::int64_t factors[5];
        for (std::int64_t& f : factors) f = next();
        int length = std::snprintf(line, sizeof line, "S%d", s);
        for (int i = 0; i < kVariables; ++i) {
            const std::int64_t thousandths = factors[i % 5] * (i % 7 + 1) + next() * 3;
            const std::int64_t magnitude = thousandths < 0 ? -thousandths : thousandths;
            length += std::snprintf(
                line + length, sizeof line - length, " %s%lld.%03lld", thousandths < 0 ? "-" : "",
                static_cast<long long>(magnitude / 1000), static_cast<long long>(magnitude % 1000));
        }
        line[length++] = '\r';
        line[length++] = '\n';
        std::fwrite(line, 1, static_cast<std::size_t>(length), out);
    }
    std::fclose(out);
}

// Working directory holding hsekeep.dat that names the file, which is generated when missing.
std::uintmax_t PrepareStage(const std::string& name, int subjects) {
    const std::filesystem::path directory = BenchDirectory();
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    const std::filesystem::path data = directory / (name + ".dat");
    if (!std::filesystem::exists(data)) GenerateRawData(data, subjects);
    std::FILE* settings = std::fopen("hsekeep.dat", "wb");
    if (settings == nullptr) std::abort();
    std::fprintf(settings, "%s\r\n\r\nP\r\n", name.c_str());
    std::fclose(settings);
    screen::UseBackend(screen::MakeHeadlessBackend());
    screen::InitScreen();
    return std::filesystem::file_size(data);
}

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

void RunStage(benchmark::State& state, const std::string& name, int subjects) {
    const std::uintmax_t bytes = PrepareStage(name, subjects);
    screenui::ScreenUi ui;
    for (auto _ : state) {
        correlation::CorrelationStage(settings::LoadSettings(), {}, ui);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = PeakResidentMegabytes();
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_CorrelationStage30000x100(benchmark::State& state) {
    RunStage(state, "RATE", 30000);
}
BENCHMARK(BM_CorrelationStage30000x100)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Run last: the peak it prints covers everything this process did before, so it is an upper
// bound for the stage on this file.
void BM_CorrelationStage1000000x100(benchmark::State& state) {
    RunStage(state, "MEMORY", 1000000);
}
BENCHMARK(BM_CorrelationStage1000000x100)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
