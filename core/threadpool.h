// A few worker threads for the long passes over large raw data files. They know nothing of
// screens or files: a caller hands over a batch of numbered tasks and gets control back when
// every task of the batch has run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace core {

// How many threads a long pass may use: KORVANT_THREADS when it holds a positive number (1 keeps
// every pass on the calling thread; above 256 it is taken as 256, or as the processors where
// there are more), otherwise the processors this process may run on (all that the machine
// reports unless it was bound to fewer), at least 1.
int ThreadCount();

class ThreadPool {
  public:
    // threadCount - 1 workers, or as many as the system will start; the calling thread of Run
    // is the last one.
    explicit ThreadPool(int threadCount);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    int ThreadCount() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls task(0) .. task(taskCount - 1), each once, on the workers and the calling thread in
    // no particular order, and returns when all have returned. The tasks must not throw.
    void Run(int taskCount, const std::function<void(int)>& task);

  private:
    void Work();
    void RunTasks();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const std::function<void(int)>* task_ = nullptr;
    int taskCount_ = 0;
    int nextTask_ = 0;
    int tasksDone_ = 0;
    std::uint64_t batch_ = 0;  // counts the batches, so that a worker takes each one once
    bool stopping_ = false;
};

}  // namespace core
