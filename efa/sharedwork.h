// The numbered items of a kernel's long computation shared among threads, watched from the
// calling thread alone: the progress told and the user's break polled there, so that a watcher
// is never called from two threads at once, and a break noticed however long an item runs.
#pragma once

#include <functional>

#include "core/progress.h"
#include "core/threadpool.h"

namespace efa {

// One item of the work. `stop` is polled by an item that runs long (an iteration's loop): it
// raises the user break once the work is broken off, and may be polled from any thread.
using SharedItem = std::function<void(int item, core::Progress* stop)>;

// Runs item(0) .. item(count - 1), each wholly on one thread of `pool`, in no particular order:
// an item writes only its own results, so which thread computes it changes nothing. With a
// `progress`, every few hundredths of a second, and once at the end, the calling thread tells
// `progress` how many items are done of `count` and polls it: it only watches while the pool's
// threads run the items, and a pool of one thread leaves every item to it, in item order,
// watched between the items and from their polls of `stop`. A break thrown by the poll lets no
// further item start, ends the running ones at their next poll of `stop`, and is rethrown once
// they end. So does an item's out-of-memory (std::bad_alloc), which is no fault of the item and
// is rethrown after them (a break first). Otherwise every item runs, and the exception of the
// first item (in item order) that threw is rethrown at the end.
void RunShared(core::ThreadPool& pool, int count, const SharedItem& item, core::Progress* progress);

}  // namespace efa
