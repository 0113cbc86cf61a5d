// What the screen layer and its back ends share inside this folder: the break flag set from
// signal handlers, and the signal set-up used by the headless and terminal back ends.
#pragma once

#include <csignal>

namespace screen {

// Set asynchronously (SIGINT, SIGTERM, SIGHUP); read by Poll() and by every key wait.
extern volatile std::sig_atomic_t userBreakRequested;

// Installs handlers for SIGINT, SIGTERM and SIGHUP that only set userBreakRequested. They are
// installed without SA_RESTART, so a blocking read returns with EINTR and can raise the break.
void InstallBreakSignals();

// Raises the user break (error 255) when a signal has asked for one.
void RaiseUserBreakIfRequested();

}  // namespace screen
