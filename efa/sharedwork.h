// The numbered items of a kernel's long computation shared among threads, with the progress
// told and the user's break polled on the calling thread alone, so that a watcher is never
// called from two threads at once.
#pragma once

#include <functional>

#include "core/progress.h"
#include "core/threadpool.h"

namespace efa {

// One item of the work. `progress` is the caller's watcher on the calling thread and nullptr on
// the others: an item that runs long may poll it while it works.
using SharedItem = std::function<void(int item, core::Progress* progress)>;

// Runs item(0) .. item(count - 1), each wholly on one thread of `pool` (the calling thread one
// of them), in no particular order: an item writes only its own results, so which thread
// computes it changes nothing. After each item the calling thread runs it tells `progress`
// (when given) how many items are done of `count` and polls it. A break thrown by the poll (or
// by an item polling it) lets no further item start and is rethrown once the running ones end.
// Otherwise every item runs, and the exception of the first item (in item order) that threw is
// rethrown at the end.
void RunShared(core::ThreadPool& pool, int count, const SharedItem& item, core::Progress* progress);

}  // namespace efa
