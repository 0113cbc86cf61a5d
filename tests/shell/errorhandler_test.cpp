#include "shell/mainmenu.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/fatalerror.h"
#include "screen/toolkit.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::Row;

class ShellErrorScreenTest : public testsupport::TempDirTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(ShellErrorScreenTest, ReportMatchesGolden) {
    testing::internal::CaptureStderr();
    shell::RuntimeErrorHandler(GetParam());
    testing::internal::GetCapturedStderr();
    testsupport::ExpectGolden("shell/error_" + std::to_string(GetParam()),
                              testsupport::DumpScreen());
}

INSTANTIATE_TEST_SUITE_P(Numbers, ShellErrorScreenTest,
                         ::testing::Values(2, 7, 106, 150, 200, 255));

class ShellRuntimeErrorHandlerTest : public testsupport::TempDirTest {};

TEST_F(ShellRuntimeErrorHandlerTest, NormalEndOnlyClearsTheScreen) {
    screen::Write("left over");
    screen::SetVideoMode(screen::VideoMode::Reverse);
    screen::HideCursor();
    testing::internal::CaptureStderr();
    shell::RuntimeErrorHandler(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int row = 1; row <= screen::kScreenRows; ++row) EXPECT_EQ(Row(row), "");
    const std::uint8_t attributeLeft = screen::CurrentAttribute();
    screen::SetNormalAttribute();
    EXPECT_EQ(attributeLeft, screen::CurrentAttribute());  // the normal attribute
    EXPECT_TRUE(screen::CursorVisible());
}

// The report is wiped when full-screen mode is left, so it is repeated on standard error.
TEST_F(ShellRuntimeErrorHandlerTest, ReportIsRepeatedOnStandardError) {
    testing::internal::CaptureStderr();
    shell::RuntimeErrorHandler(106);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "********** A RUNTIME ERROR HAS OCCURRED **********\n"
              "                 FILE IO ERROR\n"
              "             INVALID NUMERIC FORMAT\n"
              "****** CONSULT MANUAL FOR CORRECTIVE ACTION ******\n");
    EXPECT_EQ(Row(3), "                 FILE IO ERROR");
}

// A terminal that gives the scripted keys and then fails in the way the test names; it keeps
// count of the display mode, so a test can see the terminal given back.
struct FailingTerminal {
    std::string keys;
    std::function<void()> failure;  // run where the next key would be read
    bool failWhenDrawing = false;   // fail in every Present instead
    int entered = 0;
    int left = 0;
};

class FailingBackend : public screen::Backend {
  public:
    explicit FailingBackend(FailingTerminal& terminal) : terminal_(terminal) {}
    bool KeyWaiting() override { return next_ < terminal_.keys.size(); }
    int ReadKey() override {
        if (next_ < terminal_.keys.size()) return terminal_.keys[next_++];
        terminal_.failure();
        core::RaiseFatal(core::kUserBreak);
    }
    void Delay(int) override {}
    void Poll() override {}
    void Present(const screen::ScreenCells&, bool, int, int) override {
        if (terminal_.failWhenDrawing) terminal_.failure();
    }
    std::uint8_t StartupAttribute() override { return 0x07; }
    void EnterDisplayMode() override { ++terminal_.entered; }
    void LeaveDisplayMode() override { ++terminal_.left; }

  private:
    FailingTerminal& terminal_;
    std::size_t next_ = 0;
};

class ShellErrorRouteTest : public testsupport::TempDirTest {
  protected:
    // The whole program on the failing terminal, from the main menu's option 6 (the print
    // stage's menu is awaiting a key when the failure comes).
    int RunFailingAt(std::function<void()> failure) {
        testsupport::WriteFile("hsekeep.dat", "S\r\n\r\nP\r\n");
        terminal.keys = "6\r";
        terminal.failure = std::move(failure);
        screen::UseBackend(std::make_unique<FailingBackend>(terminal));
        testing::internal::CaptureStderr();
        const int status = shell::RunWithErrorScreen(shell::RunProgram);
        report = testing::internal::GetCapturedStderr();
        return status;
    }
    FailingTerminal terminal;
    std::string report;
};

TEST_F(ShellErrorRouteTest, EveryExceptionEndsOnTheErrorScreenWithItsNumber) {
    const struct {
        const char* name;
        std::function<void()> failure;
        int status;
        const char* message;
    } cases[] = {
        {"fatal error", [] { core::RaiseFatal(core::kDiskFullError); }, 101, "DISK FULL ERROR"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, 203, "HEAP OVERFLOW ERROR"},
        {"runtime_error", [] { throw std::runtime_error("unforeseen"); }, 201, "RANGE CHECK ERROR"},
        {"not an exception class", [] { throw 42; }, 201, "RANGE CHECK ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal = {};
        EXPECT_EQ(RunFailingAt(c.failure), c.status);
        EXPECT_EQ(Row(1), "********** A RUNTIME ERROR HAS OCCURRED **********");
        EXPECT_EQ(Row(5).substr(Row(5).find_first_not_of(' ')), c.message);
        EXPECT_NE(report.find(c.message), std::string::npos);
        EXPECT_TRUE(screen::CursorVisible());
        EXPECT_EQ(terminal.entered, 1);
        EXPECT_EQ(terminal.left, 1) << "the terminal must be given back";
    }
}

// The first drawing (the title screen) fails, and so does the drawing of the report.
TEST_F(ShellErrorRouteTest, ATerminalThatFailsEvenForTheReportIsStillGivenBack) {
    terminal.failWhenDrawing = true;
    EXPECT_EQ(RunFailingAt([] { throw std::bad_alloc(); }), core::kHeapOverflowError);
    EXPECT_EQ(terminal.left, 1);
    EXPECT_NE(report.find("HEAP OVERFLOW ERROR"), std::string::npos);
}

TEST_F(ShellErrorRouteTest, ANormalEndReportsNothing) {
    terminal.keys = "9\r";
    screen::UseBackend(std::make_unique<FailingBackend>(terminal));
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell::RunWithErrorScreen(shell::RunProgram), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(terminal.left, 1);  // leaving twice is harmless
}

}  // namespace
