// What the screen layer and its back ends share inside this folder: the break flag set from
// signal handlers, and the signal set-up used by the headless and terminal back ends.
#pragma once

#include <csignal>

#include "core/fatalerror.h"

namespace screen {

// The break flag of the file layer: set by the handlers below and by Ctrl-C on the terminal,
// read by Poll(), by every key wait and by every file read.
using core::RaiseUserBreakIfRequested;
using core::userBreakRequested;

// Installs handlers for SIGINT, SIGTERM and SIGHUP that only set userBreakRequested. They are
// installed without SA_RESTART, so a blocking read returns with EINTR and can raise the break.
// SIGXFSZ and SIGPIPE are ignored, so that the writes they stand for fail with an errno.
void InstallBreakSignals();

}  // namespace screen
