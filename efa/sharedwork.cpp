#include "efa/sharedwork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fatalerror.h"

namespace efa {

namespace {

// How often the calling thread tells the count and polls: often enough that a break seems
// immediate, seldom enough to cost nothing.
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

// What the items poll: it reads one flag, so any thread may poll it at once.
class StopPoll final : public core::Progress {
  public:
    explicit StopPoll(const std::atomic<bool>& stop) : stop_(stop) {}
    void Poll() override {
        if (stop_) core::RaiseFatal(core::kUserBreak);
    }

  private:
    const std::atomic<bool>& stop_;
};

}  // namespace

void RunShared(core::ThreadPool& pool, int count, const SharedItem& item,
               core::Progress* progress) {
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    // Set by a break alone: a failed item lets the others run, so that the failure passed on is
    // the first in item order whatever the threads.
    std::atomic<bool> stop = false;
    std::atomic<int> done = 0;
    StopPoll stopPoll(stop);
    const auto runAll = [&] {
        pool.Run(count, [&](int t) {
            if (stop) return;
            try {
                item(t, &stopPoll);
            } catch (...) {
                // Once broken off, an item ends by the break it polled: no failure of its own.
                if (!stop) failures[static_cast<std::size_t>(t)] = std::current_exception();
            }
            ++done;
        });
    };
    std::exception_ptr broken;
    const auto watch = [&] {
        if (broken) return;
        try {
            progress->Counted(done, count);
            progress->Poll();
        } catch (...) {
            broken = std::current_exception();
            stop = true;
        }
    };

    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread runner;
    if (progress != nullptr) {
        try {
            runner = std::thread([&] {
                runAll();
                const std::lock_guard lock(mutex);
                over = true;
                finished.notify_one();
            });
        } catch (const std::system_error&) {
            // No thread to spare: the work runs here, unwatched until it ends.
        }
    }
    if (runner.joinable()) {
        for (;;) {
            std::unique_lock lock(mutex);
            if (finished.wait_for(lock, kWatchInterval, [&] { return over; })) break;
            lock.unlock();
            watch();
        }
        runner.join();
    } else {
        runAll();
    }
    if (progress != nullptr) watch();
    if (broken) std::rethrow_exception(broken);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace efa
