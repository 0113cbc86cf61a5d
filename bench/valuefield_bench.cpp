// The 17-character value field, per value: factor scores (values of a few units, as stage 5
// writes 1,000,000 x 10 of them), values spread over the whole two-digit exponent range, and
// short decimals such as the unit diagonal of a correlation matrix. Reports ns per value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/numbers.h"

namespace {

// A power of two, 65,536 values per pass. The same count in the three sets keeps their times
// comparable.
constexpr int kValueCount = 1 << 16;

// The fixed seed makes each run format the same values, so two runs differ only in speed.
std::vector<double> ScoreLikeValues() {
    std::mt19937_64 random(5);
    std::normal_distribution<double> score(0.0, 1.3);
    std::vector<double> values(kValueCount);
    for (double& v : values) v = score(random);
    return values;
}

// The mantissa's magnitude is at most 10 and the exponent at most 98, so no value exceeds 10 x
// 10^98 = 1e99.
std::vector<double> WideValues() {
    std::mt19937_64 random(6);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-98, 98);
    std::vector<double> values(kValueCount);
    for (double& v : values) v = mantissa(random) * std::pow(10.0, exponent(random));
    return values;
}

// A whole number over 1000 has at most three decimals: 123456 becomes 123.456.
std::vector<double> ShortDecimals() {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> thousandths(-999999, 999999);
    std::vector<double> values(kValueCount);
    for (double& v : values) v = thousandths(random) / 1000.0;
    return values;
}

template <typename Format>
void FormatAll(benchmark::State& state, const std::vector<double>& values, Format format) {
    std::string line;
    // Reserved before timing starts, 18 x 65,536 = 1,179,648 bytes; clear() keeps the capacity, so
    // the loop does not pay for growing the string.
    line.reserve(18 * values.size());
    for (auto _ : state) {
        line.clear();
        for (const double v : values) format(line, v);
        benchmark::DoNotOptimize(line.data());
    }
    // The inverted rate is elapsed time over values formatted: a pass of 6.5536 ms over 65,536
    // values shows as 100 ns.
    state.counters["s/value"] =
        benchmark::Counter(static_cast<double>(state.iterations() * values.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ValueFieldScores(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the values are then drawn once.
    static const std::vector<double> values = ScoreLikeValues();
    FormatAll(state, values, core::AppendValueField);
}
BENCHMARK(BM_ValueFieldScores)->Unit(benchmark::kMicrosecond);

void BM_ValueFieldWide(benchmark::State& state) {
    static const std::vector<double> values = WideValues();
    FormatAll(state, values, core::AppendValueField);
}
BENCHMARK(BM_ValueFieldWide)->Unit(benchmark::kMicrosecond);

void BM_ValueFieldShortDecimals(benchmark::State& state) {
    static const std::vector<double> values = ShortDecimals();
    FormatAll(state, values, core::AppendValueField);
}
BENCHMARK(BM_ValueFieldShortDecimals)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
