#include "shell/mainmenu.h"

#include <string>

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

TEST(ShellErrorTextTest, HeadingsAndMessagesByNumber) {
    const struct {
        int number;
        const char* heading;
        const char* message;
    } cases[] = {
        {2, "DOS IO ERROR", "FILE NOT FOUND"},
        {7, "DOS IO ERROR", "UNKNOWN RUNTIME ERROR"},
        {99, "DOS IO ERROR", "UNKNOWN RUNTIME ERROR"},
        {100, "FILE IO ERROR", "DISK READ ERROR"},
        {149, "FILE IO ERROR", "UNKNOWN RUNTIME ERROR"},
        {150, "DOS CRITICAL ERROR", "DISK IS WRITE-PROTECTED"},
        {199, "DOS CRITICAL ERROR", "UNKNOWN RUNTIME ERROR"},
        {200, "FATAL RUNTIME ERROR", "DIVISION BY ZERO"},
        {207, "FATAL RUNTIME ERROR", "INVALID FLOATING POINT OPERATION"},
        {255, "FATAL RUNTIME ERROR", "USER BREAK INTERRUPTION"},
        {256 + 106, "FILE IO ERROR", "INVALID NUMERIC FORMAT"},  // only the low 8 bits count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_STREQ(shell::ErrorHeading(c.number), c.heading);
        EXPECT_STREQ(shell::ErrorMessage(c.number), c.message);
    }
}

class ShellRuntimeErrorHandlerTest : public testsupport::TempDirTest {};

TEST_F(ShellRuntimeErrorHandlerTest, NormalEndOnlyClearsTheScreen) {
    screen::Write("left over");
    screen::SetVideoMode(screen::VideoMode::Reverse);
    screen::HideCursor();
    testing::internal::CaptureStderr();
    shell::RuntimeErrorHandler(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int row = 1; row <= screen::kScreenRows; ++row) EXPECT_EQ(Row(row), "");
    EXPECT_EQ(screen::CurrentAttribute(), screen::NormalAttribute());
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

}  // namespace
