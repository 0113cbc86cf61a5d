// Importing a CSV of 1,000,000 subjects x 100 variables (values with three decimals, as the
// pipeline benchmark's raw data) beside reading the raw data file it makes the way the
// correlation stage does, in the same run. KORVANT_IMPORT_ROWS sets another row count.
// Both report MB/s of their own input; the import reads its CSV twice (learn, write).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "interchange/interchange.h"
#include "resultfiles/resultfile.h"

namespace {

constexpr int kVariables = 100;

long Rows() {
    const char* rows = std::getenv("KORVANT_IMPORT_ROWS");
    return rows != nullptr ? std::atol(rows) : 1000000;
}

struct BenchFolder {
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvant-import-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        std::filesystem::current_path(directory);
        std::FILE* out = std::fopen("bench.csv", "wb");
        std::fputs("id", out);
        for (int k = 1; k <= kVariables; ++k) std::fprintf(out, ",var%d", k);
        std::fputs("\r\n", out);
        std::mt19937 random(1);
        std::uniform_int_distribution<int> thousandths(-99999, 999999);
        for (long s = 1; s <= Rows(); ++s) {
            std::fprintf(out, "S%ld", s);
            for (int k = 1; k <= kVariables; ++k) {
                const int v = thousandths(random);
                std::fprintf(out, ",%s%d.%03d", v < 0 ? "-" : "", std::abs(v) / 1000,
                             std::abs(v) % 1000);
            }
            std::fputs("\r\n", out);
        }
        std::fclose(out);
        csvBytes = std::filesystem::file_size("bench.csv");
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::filesystem::path directory;
    std::uintmax_t csvBytes = 0;
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

double PeakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ImportCsv(benchmark::State& state) {
    BenchFolder& folder = Folder();
    for (auto _ : state) {
        interchange::ImportOptions options;
        options.inputPath = "bench.csv";
        options.name = "BENCH";
        options.idColumn = "id";
        std::ostringstream notes;
        auto source = interchange::OpenDelimitedText(options.inputPath, 0);
        benchmark::DoNotOptimize(interchange::ImportTable(*source, options, notes));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(folder.csvBytes));
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_ReadRawData(benchmark::State& state) {
    Folder();
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size("BENCH.dat"));
    for (auto _ : state) {
        resultfiles::RawDataFile raw = resultfiles::OpenRawData("", "BENCH");
        core::LabelList labels = core::NewLabelList(kVariables);
        resultfiles::ReadLabelList(raw.file, kVariables, labels);
        core::Vector values;
        double sum = 0;
        for (std::int64_t s = 0; s < raw.subjectCount; ++s) {
            resultfiles::ReadSubjectValues(raw.file, kVariables, &values(1));
            sum += values(1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The raw data file is made by the first benchmark, so the order matters.
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ReadRawData)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
