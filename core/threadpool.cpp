#include "core/threadpool.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace core {

namespace {

// KORVANT_THREADS above this is taken as this, or as the processors where there are more. Each
// thread of a pass has blocks or pieces of the file of its own (a few hundred KB), so a count of
// tens of thousands made the import of a small file take gigabytes, and more would have had
// the system end the program; threads beyond the processors gain nothing.
constexpr int kMostThreadsAsked = 256;

// The processors this process may run on at once (a process bound with taskset gets no more).
int ProcessorCount() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return CPU_COUNT(&allowed);
    }
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? static_cast<int>(processors) : 1;
}

}  // namespace

int ThreadCount() {
    const int processors = ProcessorCount();
    if (const char* setting = std::getenv("KORVANT_THREADS")) {
        const std::string_view text(setting);
        int count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error == std::errc() && end == text.data() + text.size() && count > 0) {
            return std::min(count, std::max(kMostThreadsAsked, processors));
        }
    }
    return processors;
}

// A thread the system will not start (at its limit of processes) leaves the pool smaller: the
// calling thread runs whatever the workers do not, so the pass is never left undone.
// The room for the workers is made first, so that a failed allocation ends the constructor
// before any thread runs.
ThreadPool::ThreadPool(int threadCount) {
    workers_.reserve(static_cast<std::size_t>(std::max(threadCount - 1, 0)));
    try {
        for (int k = 1; k < threadCount; ++k) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
}

ThreadPool::~ThreadPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::Run(int taskCount, const std::function<void(int)>& task) {
    {
        const std::lock_guard lock(mutex_);
        task_ = &task;
        taskCount_ = taskCount;
        nextTask_ = 0;
        tasksDone_ = 0;
        ++batch_;
    }
    started_.notify_all();
    RunTasks();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return tasksDone_ == taskCount_; });
    task_ = nullptr;
}

// Takes tasks of the current batch until none is left.
void ThreadPool::RunTasks() {
    std::unique_lock lock(mutex_);
    while (task_ != nullptr && nextTask_ < taskCount_) {
        const int k = nextTask_++;
        const std::function<void(int)>& task = *task_;
        lock.unlock();
        task(k);
        lock.lock();
        if (++tasksDone_ == taskCount_) finished_.notify_one();
    }
}

void ThreadPool::Work() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            started_.wait(lock, [&] { return stopping_ || batch_ != seen; });
            if (stopping_) return;
            seen = batch_;
        }
        RunTasks();
    }
}

}  // namespace core
