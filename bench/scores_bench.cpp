// The whole scoring stage (both passes over the raw data, all four result files) on generated
// data: 30,000 subjects x 100 variables with 10 factors, and 1,000,000 subjects to show that
// memory does not grow with the number of subjects. Raw data throughput counts the file once
// per pass.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "resultfiles/resultfile.h"
#include "scores/scores.h"
#include "screen/terminal.h"
#include "screenui/screenui.h"
#include "settings/settings.h"

namespace {

using core::Matrix;
using core::Vector;

// Xorshift generator with a fixed, nonzero seed: a zero state would stay zero for ever. Each
// WriteInputs call starts a new one, so equal arguments give equal inputs, and adding or moving a
// draw changes every value after it.
struct Generator {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    double Next() {  // uniform in [0, 1)
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so
        // the result stays below 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// Labels count from 1: stem "V" with count 3 gives V1, V2, V3.
core::LabelList Numbered(const std::string& stem, int count) {
    core::LabelList list = core::NewLabelList(count);
    for (int i = 1; i <= count; ++i) core::SetLabel(i, list, stem + std::to_string(i));
    return list;
}

// Writes the inputs of the stage into the working directory; returns the raw data size.
std::uintmax_t WriteInputs(std::int64_t subjects, int variables, int factors) {
    settings::SaveSettings({"BENCH", "", 'P'});
    Generator random;
    const core::LabelList variableLabels = Numbered("V", variables);
    const core::LabelList factorLabels = Numbered("FACTOR", factors);
    Matrix loadings;
    Matrix rotated;
    for (int i = 1; i <= variables; ++i) {
        for (int k = 1; k <= factors; ++k) {
            // Both matrices get values from -0.5 up to 0.9.
            loadings(i, k) = random.Next() * 1.4 - 0.5;
            rotated(i, k) = random.Next() * 1.4 - 0.5;
        }
    }
    Vector roots, means, sigmas;
    // Descending roots: the step of 0.9 exceeds the largest jitter of 0.1. With 10 factors the
    // first lies in 9.1 to 9.2 and the last in 1.0 to 1.1.
    for (int k = 1; k <= factors; ++k) roots(k) = 1.0 + (factors - k) * 0.9 + random.Next() * 0.1;
    for (int i = 1; i <= variables; ++i) {
        // Means and sigmas are drawn here, not computed from the records below; sigmas of at least
        // 10 rule out a zero divisor.
        means(i) = 50.0 + random.Next();
        sigmas(i) = 10.0 + random.Next();
    }
    resultfiles::ResultGroup group(
        {"BENCH.uev", "BENCH.rev", "BENCH.uel", "BENCH.mns", "BENCH.sig"});
    resultfiles::WriteMatrixFile(group.File("BENCH.uev"), variables, factors, loadings,
                                 variableLabels, factorLabels);
    resultfiles::WriteMatrixFile(group.File("BENCH.rev"), variables, factors, rotated,
                                 variableLabels, factorLabels);
    resultfiles::WriteVectorFile(group.File("BENCH.uel"), factors, roots, factorLabels);
    resultfiles::WriteVectorFile(group.File("BENCH.mns"), variables, means, variableLabels);
    resultfiles::WriteVectorFile(group.File("BENCH.sig"), variables, sigmas, variableLabels);
    group.Commit();

    std::FILE* raw = std::fopen("BENCH.dat", "wb");
    std::fprintf(raw, "%lld %d\r\n", static_cast<long long>(subjects), variables);
    for (int i = 1; i <= variables; ++i) std::fprintf(raw, "V%d ", i);
    std::fputs("\r\n", raw);
    for (std::int64_t s = 1; s <= subjects; ++s) {
        std::fprintf(raw, "SUBJ%lld", static_cast<long long>(s));
        // Values run from 20.0000 to 80.0000, 8 bytes each with the space, so 100 variables take
        // about 800 bytes a subject.
        for (int i = 1; i <= variables; ++i) std::fprintf(raw, " %.4f", 20.0 + random.Next() * 60);
        std::fputs("\r\n", raw);
    }
    // Closing flushes the buffered tail; before that, file_size could come out short.
    std::fclose(raw);
    return std::filesystem::file_size("BENCH.dat");
}

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark of the whole process: it never falls between benchmarks and includes the
    // writing of the inputs.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void ScoringStage(benchmark::State& state) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // mkdtemp replaces the X's in place, so pattern then holds the real path used for entering and
    // removing the directory.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvant-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::current_path(pattern);
    screen::UseBackend(screen::MakeScriptedBackend(""));
    screen::InitScreen();
    // Runs before the timed loop, so generating the files is not measured.
    const std::uintmax_t rawBytes = WriteInputs(state.range(0), static_cast<int>(state.range(1)),
                                                static_cast<int>(state.range(2)));

    screenui::ScreenUi ui;
    for (auto _ : state) scores::ScoringStage(settings::LoadSettings(), {}, ui);

    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * rawBytes));
    state.counters["raw_MB"] = static_cast<double>(rawBytes) / 1e6;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    // Leave the directory before deleting it, so that the process keeps a valid working directory
    // for the next benchmark.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
}

BENCHMARK(ScoringStage)->Args({30000, 100, 10})->Unit(benchmark::kMillisecond)->UseRealTime();
// Registered second, so its peak also covers the smaller run; one iteration keeps the library from
// repeating the long stage.
BENCHMARK(ScoringStage)
    ->Args({1000000, 10, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
