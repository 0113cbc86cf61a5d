#include "screen/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

// Standard input replaced by a pipe that the test writes into.
class ScreenHeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(pipe_), 0);
        savedStdin_ = dup(0);
        ASSERT_EQ(dup2(pipe_[0], 0), 0);
        close(pipe_[0]);
        backend = screen::MakeHeadlessBackend();
    }
    void TearDown() override {
        if (pipe_[1] >= 0) close(pipe_[1]);
        dup2(savedStdin_, 0);
        close(savedStdin_);
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(pipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void EndInput() {
        close(pipe_[1]);
        pipe_[1] = -1;
    }
    int ExpectUserBreak() {
        return testsupport::FatalErrorNumber([this] { backend->ReadKey(); });
    }

    std::unique_ptr<screen::Backend> backend;

  private:
    int pipe_[2] = {-1, -1};
    int savedStdin_ = -1;
};

TEST_F(ScreenHeadlessTest, LineEndsAreEachOneEnterAndEndOfInputIsAUserBreak) {
    EXPECT_FALSE(backend->KeyWaiting());
    Send("1\r\n2\n3\r\r4\r");
    EXPECT_TRUE(backend->KeyWaiting());
    std::string keys;
    for (int i = 0; i < 9; ++i) keys += static_cast<char>(backend->ReadKey());
    EXPECT_EQ(keys, "1\r2\r3\r\r4\r");
    // The LF of a CR LF pair split across two writes is still part of the same Enter.
    EXPECT_FALSE(backend->KeyWaiting());
    Send("\n9");
    EXPECT_TRUE(backend->KeyWaiting());
    EXPECT_EQ(backend->ReadKey(), '9');
    EndInput();
    // The end of input counts as a waiting key (so the title screen does not pause in front of
    // it), and reading it is the user break.
    EXPECT_TRUE(backend->KeyWaiting());
    EXPECT_EQ(ExpectUserBreak(), core::kUserBreak);
}

// Nobody watches a headless run: the title screen's nineteen pauses of 500 ms, 9.5 s if they
// were real, return at once (the bound leaves room for a busy machine).
TEST_F(ScreenHeadlessTest, PausesTakeNoTime) {
    const auto start = std::chrono::steady_clock::now();
    for (int pause = 0; pause < 19; ++pause) backend->Delay(500);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ScreenHeadlessTest, EmptyInputIsAUserBreakAtTheFirstKey) {
    EndInput();
    EXPECT_EQ(ExpectUserBreak(), core::kUserBreak);
}

}  // namespace
