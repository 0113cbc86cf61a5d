#include "core/threadpool.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace core {

int ThreadCount() {
    if (const char* setting = std::getenv("KORVANT_THREADS")) {
        const std::string_view text(setting);
        int count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error == std::errc() && end == text.data() + text.size() && count > 0) return count;
    }
    // A process bound to fewer processors (taskset) gets no more threads than it may run at once.
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return CPU_COUNT(&allowed);
    }
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? static_cast<int>(processors) : 1;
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
