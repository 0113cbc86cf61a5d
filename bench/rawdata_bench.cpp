// Reading a raw data file of 30,000 subjects x 100 variables (values with three decimals,
// about 25 MB) the way the correlation and scoring stages do: counts, labels, then one
// subject at a time. Reports MB/s; memory stays that of one record and the input buffer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "resultfiles/plainvalues.h"
#include "resultfiles/resultfile.h"

namespace {

constexpr int kSubjects = 30000;
constexpr int kVariables = 100;

struct BenchFile {
    BenchFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvant-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        std::filesystem::current_path(directory);
        std::FILE* out = std::fopen("BENCH.dat", "wb");
        std::fprintf(out, "%d %d\r\n", kSubjects, kVariables);
        for (int k = 1; k <= kVariables; ++k) std::fprintf(out, "VAR%d ", k);
        std::fprintf(out, "\r\n");
        std::mt19937 random(1);
        std::uniform_int_distribution<int> thousandths(-99999, 999999);
        for (int s = 1; s <= kSubjects; ++s) {
            std::fprintf(out, "S%d", s);
            for (int k = 1; k <= kVariables; ++k) {
                const int v = thousandths(random);
                std::fprintf(out, " %s%d.%03d", v < 0 ? "-" : "", std::abs(v) / 1000,
                             std::abs(v) % 1000);
            }
            std::fprintf(out, "\r\n");
        }
        std::fclose(out);
        bytes = std::filesystem::file_size("BENCH.dat");
    }
    ~BenchFile() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::filesystem::path directory;
    std::uintmax_t bytes = 0;
};

void BM_ReadRawData(benchmark::State& state) {
    static BenchFile file;
    double checksum = 0.0;
    for (auto _ : state) {
        resultfiles::RawDataFile raw = resultfiles::OpenRawData("", "BENCH");
        const int n = static_cast<int>(raw.variableCount);
        core::LabelList labels = core::NewLabelList(n);
        resultfiles::ReadLabelList(raw.file, n, labels);
        core::Vector x;
        for (std::int64_t s = 1; s <= raw.subjectCount; ++s) {
            resultfiles::ReadSubjectValues(raw.file, n, &x(1));
            checksum += x(n);
        }
        raw.file.Close();
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes));
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * file.bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["file MB"] = static_cast<double>(file.bytes) / 1e6;
}
BENCHMARK(BM_ReadRawData)->Unit(benchmark::kMillisecond);

// The forms of the fast value reads alone, on the same records held in memory (labels passed
// over by hand): the byte loop (form 0), the wide reads where the machine has AVX-512 (1), the
// narrow ones where it has AVX2 (2), the NEON ones on arm64 (3).
void BM_TakePlainValues(benchmark::State& state) {
    static BenchFile file;
    const struct {
        resultfiles::PlainValuesReader read;
        bool supported;
    } forms[] = {
        {resultfiles::TakePlainValuesByBytes, true},
#if defined(__x86_64__)
        {resultfiles::TakePlainValuesWide, resultfiles::WideReadsSupported()},
        {resultfiles::TakePlainValuesNarrow, resultfiles::NarrowReadsSupported()},
#else
        {nullptr, false},
        {nullptr, false},
#endif
#if defined(__aarch64__)
        {resultfiles::TakePlainValuesNeon, resultfiles::NeonReadsSupported()},
#else
        {nullptr, false},
#endif
    };
    const auto& form = forms[state.range(0)];
    if (!form.supported) {
        state.SkipWithError("this machine cannot run that form");
        return;
    }
    std::ifstream in(file.directory / "BENCH.dat", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t firstRecord = text.find('\n', text.find('\n') + 1) + 1;
    text.push_back(resultfiles::kBufferSentinel);
    const char* const end = text.data() + text.size() - 1;
    const resultfiles::PlainValuesReader reader = form.read;
    std::vector<core::Real> values(kVariables);
    double checksum = 0.0;
    for (auto _ : state) {
        const char* p = text.data() + firstRecord;
        for (int s = 0; s < kSubjects; ++s) {
            while (*p != ' ') ++p;  // the label
            int k = 0;
            p = reader(p, end, values.data(), k, kVariables);
            checksum += values[kVariables - 1];
            p += 2;  // CR LF
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["values/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSubjects * kVariables,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TakePlainValues)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("form")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
