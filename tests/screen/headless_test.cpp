#include "screen/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
        backend_ = screen::MakeHeadlessBackend();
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
        return testsupport::FatalErrorNumber([this] { backend_->ReadKey(); });
    }

    int pipe_[2] = {-1, -1};
    int savedStdin_ = -1;
    std::unique_ptr<screen::Backend> backend_;
};

TEST_F(ScreenHeadlessTest, LineEndsAreEachOneEnterAndEndOfInputIsAUserBreak) {
    EXPECT_FALSE(backend_->KeyWaiting());
    Send("1\r\n2\n3\r\r4\r");
    EXPECT_TRUE(backend_->KeyWaiting());
    std::string keys;
    for (int i = 0; i < 9; ++i) keys += static_cast<char>(backend_->ReadKey());
    EXPECT_EQ(keys, "1\r2\r3\r\r4\r");
    // The LF of a CR LF pair split across two writes is still part of the same Enter.
    EXPECT_FALSE(backend_->KeyWaiting());
    Send("\n9");
    EXPECT_TRUE(backend_->KeyWaiting());
    EXPECT_EQ(backend_->ReadKey(), '9');
    EndInput();
    // The end of input counts as a waiting key (so the title screen does not pause in front of
    // it), and reading it is the user break.
    EXPECT_TRUE(backend_->KeyWaiting());
    EXPECT_EQ(ExpectUserBreak(), core::kUserBreak);
}

// Nobody watches a headless run: a pause of ten minutes (which would run into the test's time
// limit if it were real) returns at once.
TEST_F(ScreenHeadlessTest, PausesTakeNoTime) {
    backend_->Delay(600000);
    SUCCEED();
}

TEST_F(ScreenHeadlessTest, EmptyInputIsAUserBreakAtTheFirstKey) {
    EndInput();
    EXPECT_EQ(ExpectUserBreak(), core::kUserBreak);
}

}  // namespace
