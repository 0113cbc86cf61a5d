// The long kernels' work shared among threads with its progress and break: every item done
// once, the count told from the calling thread alone (which runs them all when it is the only
// thread), a break that stops the work, the first failure in item order whatever the threads,
// an out-of-memory that ends the work; and the kernels that share their work this way
// (parallel analysis, the correlation pairs, geomin's starts, the bootstrap's resamples) tell
// their items, give the same bytes with a watcher as without, and end at a break.
#include "efa/sharedwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/fatalerror.h"
#include "core/randomstream.h"
#include "efa/bootstrap.h"
#include "efa/correlations.h"
#include "efa/extraction.h"
#include "efa/parallel.h"
#include "efa/rotation.h"
#include "tests/efa/thurstonerotations.h"

namespace {

// Every call it gets, and the thread it came from; throws the user break at poll number
// `breakAtPoll` (1-based; 0: never).
class RecordingProgress : public core::Progress {
  public:
    explicit RecordingProgress(int breakAtPoll = 0) : breakAtPoll_(breakAtPoll) {}

    void Poll() override {
        CheckThread();
        if (++polls == breakAtPoll_) core::RaiseFatal(core::kUserBreak);
    }
    void Counted(std::int64_t done, std::int64_t total) override {
        CheckThread();
        counts.push_back(done);
        totals.push_back(total);
    }

    int polls = 0;
    std::vector<std::int64_t> counts;
    std::vector<std::int64_t> totals;
    bool otherThread = false;

  private:
    void CheckThread() {
        if (std::this_thread::get_id() != owner_) otherThread = true;
    }

    int breakAtPoll_;
    std::thread::id owner_ = std::this_thread::get_id();
};

// The counts told never fall, lie within 0..total and end at the total; every call names the
// same total, and comes from the calling thread.
void ExpectCountsOf(const RecordingProgress& progress, std::int64_t total) {
    EXPECT_FALSE(progress.otherThread);
    ASSERT_FALSE(progress.counts.empty());
    for (std::size_t c = 0; c < progress.counts.size(); ++c) {
        EXPECT_EQ(progress.totals[c], total);
        EXPECT_GE(progress.counts[c], 0);
        EXPECT_LE(progress.counts[c], total);
        if (c > 0) {
            EXPECT_GE(progress.counts[c], progress.counts[c - 1]);
        }
    }
    EXPECT_EQ(progress.counts.back(), total);
    EXPECT_GE(progress.polls, static_cast<int>(progress.counts.size()));
}

bool IsUserBreak(const std::function<void()>& work) {
    try {
        work();
    } catch (const core::FatalError& error) {
        return error.number == core::kUserBreak;
    }
    return false;
}

TEST(RunSharedTest, EveryItemRunsOnceAndTheCallingThreadAloneTellsTheCount) {
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        constexpr int kItems = 200;
        core::ThreadPool pool(threads);
        std::vector<std::atomic<int>> runs(kItems);
        RecordingProgress progress;
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> onTheCaller = 0;
        efa::RunShared(
            pool, kItems,
            [&](int item, core::Progress*) {
                ++runs[item];
                if (std::this_thread::get_id() == caller) ++onTheCaller;
                // Long enough for the count to be told while the items run.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            },
            &progress);
        for (const std::atomic<int>& count : runs) EXPECT_EQ(count, 1);
        ExpectCountsOf(progress, kItems);
        if (threads == 1) {
            // One thread is the calling thread: it runs every item, and tells the count between.
            EXPECT_EQ(onTheCaller, kItems);
            EXPECT_GT(progress.counts.size(), 1u);
        } else {
            EXPECT_EQ(onTheCaller, 0);  // it only watches
        }
    }
}

TEST(RunSharedTest, ABreakFromThePollStartsNoFurtherItem) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        constexpr int kItems = 2000;
        core::ThreadPool pool(threads);
        std::atomic<int> started = 0;
        RecordingProgress progress(1);
        EXPECT_TRUE(IsUserBreak([&] {
            efa::RunShared(
                pool, kItems,
                [&](int, core::Progress*) {
                    ++started;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                &progress);
        }));
        // The first poll comes a few hundredths of a second in, two seconds before the end.
        EXPECT_LT(started, kItems / 4);
        EXPECT_EQ(progress.polls, 1);
    }
}

// An item that would run for minutes polls what it is handed, and ends at the break; on one
// thread its polls are where the watcher is polled.
TEST(RunSharedTest, AnItemUnderWayEndsAtTheBreak) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        core::ThreadPool pool(threads);
        RecordingProgress progress(1);
        std::atomic<int> ended = 0;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(IsUserBreak([&] {
            efa::RunShared(
                pool, 8,
                [&](int, core::Progress* stop) {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                    try {
                        while (std::chrono::steady_clock::now() < until) stop->Poll();
                    } catch (const core::FatalError&) {
                        ++ended;
                        throw;
                    }
                },
                &progress);
        }));
        EXPECT_EQ(ended, threads);  // the items under way; the others never started
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_FALSE(progress.otherThread);
        EXPECT_EQ(progress.polls, 1);
    }
}

// An out-of-memory is no failure of its item: the work ends at once, on one thread or several,
// watched or not, and it is what is passed on, not an earlier item's own failure.
TEST(RunSharedTest, AnOutOfMemoryEndsTheWorkAndIsPassedOn) {
    for (const int threads : {1, 3}) {
        for (const bool watched : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (watched ? " threads, watched" : " threads"));
            // Enough items that the work, were it not ended, would run on for seconds, however
            // long a thread waits for the processor (as under an emulator).
            constexpr int kItems = 40000;
            core::ThreadPool pool(threads);
            RecordingProgress progress;
            std::atomic<int> ran = 0;
            EXPECT_THROW(efa::RunShared(
                             pool, kItems,
                             [&](int item, core::Progress*) {
                                 ++ran;
                                 if (item == 2) throw std::runtime_error("item 2");
                                 if (item == 40) throw std::bad_alloc();
                                 std::this_thread::sleep_for(std::chrono::microseconds(100));
                             },
                             watched ? &progress : nullptr),
                         std::bad_alloc);
            // One thread takes the items in order and none after the out-of-memory; on several,
            // the others may take as many as they can while its thread waits for the processor.
            if (threads == 1) {
                EXPECT_EQ(ran, 41);
            } else {
                EXPECT_LT(ran, kItems / 4);
            }
            EXPECT_FALSE(progress.otherThread);
        }
    }
}

TEST(RunSharedTest, TheFirstFailureInItemOrderIsPassedOnAtAnyThreadCount) {
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        core::ThreadPool pool(threads);
        std::atomic<int> ran = 0;
        try {
            efa::RunShared(
                pool, 100,
                [&](int item, core::Progress*) {
                    ++ran;
                    // The later failure comes first in time on most schedules.
                    if (item == 70) throw std::runtime_error("item 70");
                    if (item == 30) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        throw std::runtime_error("item 30");
                    }
                },
                nullptr);
            ADD_FAILURE() << "no failure passed on";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), "item 30");
        }
        EXPECT_EQ(ran, 100);
    }
}

// ---- The kernels that share their work --------------------------------------------------------

Eigen::MatrixXd ThurstoneLoadings() {
    Eigen::MatrixXd loadings(9, 3);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 3; ++j) loadings(i, j) = efatest::kLoadings[i][j];
    return loadings;
}

// Ordinal items of one factor: a normal factor plus noise, cut at fixed thresholds into 4
// categories.
Eigen::MatrixXd OrdinalData(int subjects, int variables) {
    core::RandomStream random(20261225);
    Eigen::MatrixXd data(subjects, variables);
    for (int s = 0; s < subjects; ++s) {
        const double factor = random.NextNormal();
        for (int j = 0; j < variables; ++j) {
            const double value = 0.7 * factor + 0.714 * random.NextNormal();
            data(s, j) = value < -0.8 ? 1 : value < 0.1 ? 2 : value < 0.9 ? 3 : 4;
        }
    }
    return data;
}

efa::Solution VarimaxSolution(const Eigen::MatrixXd& data) {
    const efa::CorrelationResult correlations = efa::Correlate(data, {});
    efa::ExtractionOptions extraction;
    extraction.factors = 2;
    const efa::Extraction factors = efa::ExtractFactors(correlations.matrix, extraction);
    efa::RotationOptions rotation;
    rotation.method = efa::RotationMethod::Varimax;
    const efa::Rotation rotated = efa::RotateLoadings(factors.loadings, rotation);
    return {rotated.pattern, rotated.phi};
}

struct KernelCase {
    const char* name;
    int items;
    // The kernel's result with this watcher (nullptr: none).
    std::function<Eigen::MatrixXd(core::Progress*)> run;
};

std::vector<KernelCase> KernelCases() {
    static const Eigen::MatrixXd ordinal = OrdinalData(300, 8);
    return {
        {"parallel analysis", 100,
         [](core::Progress* progress) -> Eigen::MatrixXd {
             return efa::ParallelPercentiles(500, 12, 100, 4, progress);
         }},
        {"polychoric pairs", 8 * 7 / 2,
         [](core::Progress* progress) {
             efa::CorrelationOptions options;
             options.kind = efa::CorrelationKind::Polychoric;
             options.threads = 4;
             return efa::Correlate(ordinal, options, progress).matrix;
         }},
        {"geomin starts", 1 + 12,
         [](core::Progress* progress) {
             efa::RotationOptions options;
             options.method = efa::RotationMethod::GeominQ;
             options.randomStarts = 12;
             options.threads = 4;
             return efa::RotateLoadings(ThurstoneLoadings(), options, progress).pattern;
         }},
        {"bootstrap resamples", 40,
         [](core::Progress* progress) {
             efa::BootstrapOptions options;
             options.resamples = 40;
             options.threads = 4;
             return efa::Bootstrap(ordinal, VarimaxSolution(ordinal), VarimaxSolution, options,
                                   progress)
                 .loadingSe;
         }},
    };
}

TEST(SharedKernelsTest, TellTheirItemsAndGiveTheSameResultsWatchedOrNot) {
    for (const KernelCase& c : KernelCases()) {
        SCOPED_TRACE(c.name);
        const Eigen::MatrixXd alone = c.run(nullptr);
        RecordingProgress progress;
        const Eigen::MatrixXd watched = c.run(&progress);
        ExpectCountsOf(progress, c.items);
        ASSERT_EQ(watched.rows(), alone.rows());
        ASSERT_EQ(watched.cols(), alone.cols());
        for (Eigen::Index i = 0; i < alone.size(); ++i) {
            // Bit for bit: the watcher changes nothing that is computed.
            EXPECT_EQ(std::memcmp(&watched.data()[i], &alone.data()[i], sizeof(double)), 0) << i;
        }
    }
}

TEST(SharedKernelsTest, EndAtABreakFromTheirWatcher) {
    for (const KernelCase& c : KernelCases()) {
        SCOPED_TRACE(c.name);
        RecordingProgress progress(1);
        EXPECT_TRUE(IsUserBreak([&] { c.run(&progress); }));
        // Nothing more is told once the break is thrown.
        EXPECT_EQ(progress.polls, 1);
        EXPECT_LE(progress.counts.size(), 1u);
    }
}

// A resample's analysis started after the break is never run: the break ends the bootstrap,
// not only its report.
TEST(SharedKernelsTest, ABreakLeavesTheRestOfTheBootstrapUndone) {
    const Eigen::MatrixXd data = OrdinalData(200, 6);
    const efa::Solution whole = VarimaxSolution(data);
    std::atomic<int> analysed = 0;
    const efa::Analysis analyse = [&](const Eigen::MatrixXd& resample) {
        ++analysed;
        return VarimaxSolution(resample);
    };
    efa::BootstrapOptions options;
    options.resamples = 20000;
    options.threads = 2;
    RecordingProgress progress(1);
    EXPECT_TRUE(IsUserBreak([&] { efa::Bootstrap(data, whole, analyse, options, &progress); }));
    EXPECT_LT(analysed, options.resamples / 4);
}

}  // namespace
