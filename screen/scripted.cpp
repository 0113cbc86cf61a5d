#include "screen/terminal.h"

#include <algorithm>

#include "core/fatalerror.h"

namespace screen {

namespace {

long long virtualClock = 0;

// Keys for tests. The typed-ahead string comes first; a timed key is waiting once the virtual
// clock has reached its time. Waiting for a key that is still to come moves the clock to it.
class ScriptedBackend : public Backend {
  public:
    ScriptedBackend(std::string keys, std::vector<ScriptedKey> keysAtTime)
        : keys_(std::move(keys)), timed_(std::move(keysAtTime)) {
        std::stable_sort(timed_.begin(), timed_.end(),
                         [](const ScriptedKey& a, const ScriptedKey& b) {
                             return a.atMilliseconds < b.atMilliseconds;
                         });
    }

    bool KeyWaiting() override {
        return next_ < keys_.size() ||
               (nextTimed_ < timed_.size() && timed_[nextTimed_].atMilliseconds <= virtualClock);
    }

    int ReadKey() override {
        if (next_ < keys_.size()) return static_cast<unsigned char>(keys_[next_++]);
        if (nextTimed_ < timed_.size()) {
            const ScriptedKey& key = timed_[nextTimed_++];
            virtualClock = std::max(virtualClock, key.atMilliseconds);
            return key.key;
        }
        // The script has run out: end the run as a user break rather than hang.
        core::RaiseFatal(core::kUserBreak);
    }

    void Delay(int milliseconds) override { virtualClock += milliseconds; }
    void Poll() override {}
    void Present(const ScreenCells&, bool, int, int) override {}
    std::uint8_t StartupAttribute() override { return 0x07; }
    void EnterDisplayMode() override {}
    void LeaveDisplayMode() override {}

  private:
    std::string keys_;
    std::size_t next_ = 0;
    std::vector<ScriptedKey> timed_;
    std::size_t nextTimed_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeScriptedBackend(std::string keys,
                                             std::vector<ScriptedKey> keysAtTime) {
    virtualClock = 0;
    return std::make_unique<ScriptedBackend>(std::move(keys), std::move(keysAtTime));
}

long long VirtualClockMilliseconds() {
    return virtualClock;
}

}  // namespace screen
