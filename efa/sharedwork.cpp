#include "efa/sharedwork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fatalerror.h"

namespace efa {

namespace {

// How often the calling thread tells the count and polls: often enough that a break seems
// immediate, seldom enough to cost nothing.
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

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

// What the items poll when they all run on the calling thread: the watch itself, at most once
// every kWatchInterval, and then the flag it may have set.
class WatchingPoll final : public core::Progress {
  public:
    WatchingPoll(const std::function<void()>& watch, const std::atomic<bool>& stop)
        : watch_(watch), stop_(stop) {}
    void Poll() override {
        WatchWhenDue();
        if (stop_) core::RaiseFatal(core::kUserBreak);
    }
    void WatchWhenDue() {
        if (const Clock::time_point now = Clock::now(); now - watched_ >= kWatchInterval) {
            watched_ = now;
            watch_();
        }
    }

  private:
    const std::function<void()>& watch_;
    const std::atomic<bool>& stop_;
    Clock::time_point watched_ = Clock::now();
};

// Runs `runAll` on a thread of its own while the calling thread calls `watch` every
// kWatchInterval until it ends; without a watch, or a thread to spare, runs it here unwatched.
void RunWatched(const std::function<void()>& runAll, const std::function<void()>* watch) {
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread runner;
    if (watch != nullptr) {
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
    if (!runner.joinable()) {
        runAll();
        return;
    }
    for (;;) {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, kWatchInterval, [&] { return over; })) break;
        lock.unlock();
        (*watch)();
    }
    runner.join();
}

}  // namespace

void RunShared(core::ThreadPool& pool, int count, const SharedItem& item,
               core::Progress* progress) {
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    // Set by a break or an out-of-memory alone: a failed item lets the others run, so that the
    // failure passed on is the first in item order whatever the threads.
    std::atomic<bool> stop = false;
    std::atomic<int> done = 0;
    // An out-of-memory is no fault of the item that met it, and the items after it would only
    // meet it again: it ends the work, and is what is passed on.
    std::atomic<bool> outOfMemory = false;
    std::exception_ptr outOfMemoryFailure;  // written by the one item that set outOfMemory
    const auto runOne = [&](int t, core::Progress* stopPoll) {
        if (stop) return;
        try {
            item(t, stopPoll);
        } catch (const std::bad_alloc&) {
            if (!outOfMemory.exchange(true)) outOfMemoryFailure = std::current_exception();
            stop = true;
        } catch (...) {
            // Once broken off, an item ends by the break it polled: no failure of its own.
            if (!stop) failures[static_cast<std::size_t>(t)] = std::current_exception();
        }
        ++done;
    };
    StopPoll stopPoll(stop);
    const auto runAll = [&] { pool.Run(count, [&](int t) { runOne(t, &stopPoll); }); };
    std::exception_ptr broken;
    const std::function<void()> watch = [&] {
        if (broken) return;
        try {
            progress->Counted(done, count);
            progress->Poll();
        } catch (...) {
            broken = std::current_exception();
            stop = true;
        }
    };

    if (progress != nullptr && pool.ThreadCount() == 1) {
        // One thread to run on: the calling thread, which watches from the items' polls and
        // between the items.
        WatchingPoll watchingPoll(watch, stop);
        for (int t = 0; t < count && !stop; ++t) {
            runOne(t, &watchingPoll);
            watchingPoll.WatchWhenDue();
        }
    } else {
        RunWatched(runAll, progress != nullptr ? &watch : nullptr);
    }
    if (progress != nullptr) watch();
    if (broken) std::rethrow_exception(broken);
    if (outOfMemoryFailure) std::rethrow_exception(outOfMemoryFailure);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace efa
