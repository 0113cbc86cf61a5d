#include "efa/sharedwork.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "core/fatalerror.h"

namespace efa {

void RunShared(core::ThreadPool& pool, int count, const SharedItem& item,
               core::Progress* progress) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    std::exception_ptr broken;  // the poll's, set on the calling thread only
    // Set by a break alone: a failed item lets the others run, so that the failure passed on is
    // the first in item order whatever the threads.
    std::atomic<bool> stop = false;
    std::atomic<int> done = 0;
    pool.Run(count, [&](int t) {
        if (stop) return;
        const bool calling = std::this_thread::get_id() == caller;
        try {
            item(t, calling ? progress : nullptr);
        } catch (const core::FatalError& error) {
            // Only the calling thread polls: a break there is the user's, not the item's fault.
            if (calling && error.number == core::kUserBreak) {
                broken = std::current_exception();
                stop = true;
            } else {
                failures[static_cast<std::size_t>(t)] = std::current_exception();
            }
        } catch (...) {
            failures[static_cast<std::size_t>(t)] = std::current_exception();
        }
        const int finished = ++done;
        if (!calling || progress == nullptr || stop) return;
        try {
            progress->Counted(finished, count);
            progress->Poll();
        } catch (...) {
            broken = std::current_exception();
            stop = true;
        }
    });
    if (broken) std::rethrow_exception(broken);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace efa
