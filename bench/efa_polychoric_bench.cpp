// The polychoric correlations of psych's 25 bfi items (the 2,436 subjects with all of them) and
// 1,000 bootstrap resamples of them, timed in this process; bench/compare_polychoric.sh runs it
// beside R's psych on the same data.
//
//   efa_polychoric_bench FILE.csv [RUNS]
//
// FILE.csv: a header row, then the items as whole numbers, comma-separated. Prints one line per
// measurement: its name, the median wall time in seconds over RUNS (default 5) and the
// figures that show what was computed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>

#include "core/threadpool.h"
#include "efa/bootstrap.h"
#include "efa/correlations.h"

namespace {

constexpr int kFactors = 5;
constexpr int kResamples = 1000;

Eigen::MatrixXd ReadTable(const char* name) {
    std::ifstream in(name);
    std::string line;
    if (!std::getline(in, line)) {
        std::fprintf(stderr, "efa_polychoric_bench: %s: cannot read\n", name);
        std::exit(66);
    }
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string field;
        std::vector<double> row;
        while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
        rows.push_back(row);
    }
    Eigen::MatrixXd table(rows.size(), rows.front().size());
    for (std::size_t s = 0; s < rows.size(); ++s)
        for (std::size_t j = 0; j < rows[s].size(); ++j) table(s, j) = rows[s][j];
    return table;
}

double MedianSeconds(int runs, const std::function<void()>& work) {
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

efa::CorrelationResult Polychoric(const Eigen::MatrixXd& data, int threads) {
    efa::CorrelationOptions options;
    options.kind = efa::CorrelationKind::Polychoric;
    options.threads = threads;
    return efa::Correlate(data, options);
}

// The five leading principal components of the polychoric matrix, signed to sum positive: the cost
// of a resample is its correlations (300 pairs); a 25 x 5 extraction is small beside them.
efa::Solution Analyse(const Eigen::MatrixXd& data) {
    const Eigen::MatrixXd r = Polychoric(data, 1).matrix;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(r);
    efa::Solution solution{Eigen::MatrixXd(r.rows(), kFactors),
                           Eigen::MatrixXd::Identity(kFactors, kFactors)};
    for (int f = 0; f < kFactors; ++f) {
        const Eigen::Index column = r.rows() - 1 - f;
        Eigen::VectorXd loadings =
            solver.eigenvectors().col(column) * std::sqrt(solver.eigenvalues()(column));
        solution.pattern.col(f) = loadings.sum() < 0 ? Eigen::VectorXd(-loadings) : loadings;
    }
    return solution;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: efa_polychoric_bench FILE.csv [RUNS]\n");
        return 64;
    }
    const Eigen::MatrixXd data = ReadTable(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int threads = core::ThreadCount();
    std::printf("data %lld x %lld, threads %d\n", static_cast<long long>(data.rows()),
                static_cast<long long>(data.cols()), threads);

    const efa::CorrelationResult result = Polychoric(data, 1);
    int iterations = 0;
    for (const efa::Convergence& pair : result.pairConvergence) iterations += pair.iterations;
    std::printf(
        "polychoric r(A1, A2) %.10f, Newton steps per pair %.2f, smallest eigenvalue %.6f\n",
        result.matrix(1, 0),
        static_cast<double>(iterations) / static_cast<double>(result.pairConvergence.size()),
        result.smallestEigenvalue);

    std::printf("polychoric_1_thread %.4f\n", MedianSeconds(runs, [&] { Polychoric(data, 1); }));
    std::printf("polychoric_%d_threads %.4f\n", threads,
                MedianSeconds(runs, [&] { Polychoric(data, threads); }));

    const efa::Solution whole = Analyse(data);
    efa::BootstrapOptions options;
    options.resamples = kResamples;
    options.threads = threads;
    efa::BootstrapResult bootstrap;
    const double seconds = MedianSeconds(
        std::max(1, runs / 2), [&] { bootstrap = efa::Bootstrap(data, whole, Analyse, options); });
    std::printf("bootstrap_%d_resamples_%d_threads %.4f\n", kResamples, threads, seconds);
    std::printf("bootstrap failed %d, mean loading se %.4f\n", bootstrap.failed,
                bootstrap.loadingSe.mean());
    return 0;
}
