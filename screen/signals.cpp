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
}

}  // namespace screen
