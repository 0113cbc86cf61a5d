#include "screen/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/fatalerror.h"
#include "screen/backends.h"

namespace screen {

namespace {

constexpr int kStdin = 0;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kLineFeed = 10;

// Keys are the bytes of standard input; nothing is drawn. CR, LF and CR LF are each one
// Enter, so a script written on either kind of machine drives the program the same way.
class HeadlessBackend : public Backend {
  public:
    // At the end of input the next read is a user break, so nothing is worth waiting for: the
    // end counts as a waiting key, and the title screen does not pause in front of it.
    bool KeyWaiting() override {
        if (!Pending() && !endOfInput_) {
            pollfd input{kStdin, POLLIN, 0};
            if (poll(&input, 1, 0) > 0) Fill();
        }
        return Pending() || endOfInput_;
    }

    int ReadKey() override {
        while (!Pending()) {
            if (endOfInput_) core::RaiseFatal(core::kUserBreak);
            Fill();
        }
        unsigned char byte = buffer_[next_++];
        afterCarriageReturn_ = byte == kCarriageReturn;
        return byte == kLineFeed ? kEnter : byte;
    }

    // Nothing is shown and no printer hardware waits to settle, so a pause would only slow a
    // script down: the title screen's and the printer initialisation's waits take no time.
    void Delay(int) override { RaiseUserBreakIfRequested(); }

    void Poll() override {}
    void Present(const ScreenCells&, bool, int, int) override {}
    std::uint8_t StartupAttribute() override { return 0x07; }
    void EnterDisplayMode() override { InstallBreakSignals(); }
    void LeaveDisplayMode() override {}

  private:
    // True when a byte is buffered, once the LF of a CR LF pair has been dropped.
    bool Pending() {
        if (afterCarriageReturn_ && next_ < size_ && buffer_[next_] == kLineFeed) {
            ++next_;
            afterCarriageReturn_ = false;
        }
        return next_ < size_;
    }

    // One blocking read. A signal interrupts it (no SA_RESTART), and the break is raised.
    void Fill() {
        ssize_t count = read(kStdin, buffer_, sizeof buffer_);
        if (count < 0 && errno == EINTR) RaiseUserBreakIfRequested();
        if (count <= 0) {
            if (count == 0 || errno != EINTR) endOfInput_ = true;
            return;
        }
        next_ = 0;
        size_ = static_cast<std::size_t>(count);
    }

    unsigned char buffer_[4096];
    std::size_t next_ = 0;
    std::size_t size_ = 0;
    bool endOfInput_ = false;
    bool afterCarriageReturn_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() {
    return std::make_unique<HeadlessBackend>();
}

}  // namespace screen
