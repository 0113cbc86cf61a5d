#include "screen/backends.h"

#include <initializer_list>

namespace screen {

namespace {

extern "C" void OnBreakSignal(int) {
    userBreakRequested = 1;
}

}  // namespace

void InstallBreakSignals() {
    struct sigaction action {};
    action.sa_handler = OnBreakSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A write past the file-size limit then fails with EFBIG (a full disk, error 101) instead
    // of ending the process with a temporary file and the terminal left behind; a report
    // written into a closed pipe is lost, but the exit status still carries the error number.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace screen
