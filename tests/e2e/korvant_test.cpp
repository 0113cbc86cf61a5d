// The built program run as a user runs it: in a real terminal (tmux at 80 x 25) and headless
// with its keys on standard input.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;

// Runs a shell command; its exit status, or -1 when it did not exit normally.
int ExitStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string Repeat(const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += text;
    return repeated;
}

const std::string kBinary = KORVANT_BINARY;

class ShellHeadlessTest : public testsupport::TempDirTest {};

TEST_F(ShellHeadlessTest, ExitStatusesOfAScriptedRun) {
    EXPECT_EQ(ExitStatus("printf '9\\r' | " + kBinary + " 2>/dev/null"), 0);
    EXPECT_EQ(ExitStatus(kBinary + " </dev/null 2>/dev/null"), 255);
    EXPECT_EQ(ExitStatus(kBinary + " --help </dev/null >/dev/null"), 0);
    EXPECT_EQ(ExitStatus(kBinary + " --version </dev/null >/dev/null"), 0);
    EXPECT_EQ(ExitStatus(kBinary + " extra </dev/null >/dev/null 2>&1"), 64);
    EXPECT_FALSE(std::filesystem::exists("hsekeep.dat"));
}

TEST_F(ShellHeadlessTest, FatalErrorReportGoesToStandardError) {
    const std::string report = Output("printf '6\\r' | " + kBinary + " 2>&1 >/dev/null");
    EXPECT_EQ(report,
              "********** A RUNTIME ERROR HAS OCCURRED **********\n"
              "                  DOS IO ERROR\n"
              "                 FILE NOT FOUND\n"
              "****** CONSULT MANUAL FOR CORRECTIVE ACTION ******\n");
    EXPECT_EQ(ExitStatus("printf '6\\r' | " + kBinary + " >/dev/null 2>&1"), 2);
}

// A private tmux server with one 80 x 25 pane running a plain shell.
class ShellTerminalTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        if (ExitStatus("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
        socket_ = "korvant-e2e-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : socket_)
            if (ch == '/') ch = '-';  // a parameterised test's name
        const std::string shell = "env TERM=" + term + " LANG=C.UTF-8 PS1='e2e$ ' sh";
        ASSERT_EQ(Tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + Quoted(dir.string()) + " " +
                       Quoted(shell)),
                  0);
        ASSERT_EQ(Tmux("set -g status off"), 0);
        ASSERT_TRUE(WaitFor([&] { return Pane().find("e2e$") != std::string::npos; }));
        started_ = true;
    }
    void TearDown() override {
        if (started_) Tmux("kill-server");
        testsupport::TempDirTest::TearDown();
    }

    int Tmux(const std::string& arguments) {
        return ExitStatus("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1");
    }
    std::string Pane() { return Output("tmux -L " + socket_ + " capture-pane -p 2>/dev/null"); }
    std::string Format(const std::string& format) {
        return Output("tmux -L " + socket_ + " display -p " + Quoted(format) + " 2>/dev/null");
    }
    // Sends bytes as a terminal would, given in hexadecimal ("1b 4f 72").
    void SendBytes(const std::string& hex) { Tmux("send-keys -H " + hex); }
    // Types text into the pane, then Enter when asked.
    void Type(const std::string& text, bool enter) {
        Tmux("send-keys -l " + Quoted(text));
        if (enter) Tmux("send-keys Enter");
    }

    template <typename Condition>
    static bool WaitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

    // Starts the program in the pane; its exit status is written to the file "rc".
    void StartProgram() { Type(kBinary + "; echo $? > rc", true); }
    std::string Status() {
        WaitFor([] { return ReadFile("rc").find('\n') != std::string::npos; });
        return ReadFile("rc");
    }

    // The terminal type the pane's shell announces.
    std::string term = "tmux-256color";

  private:
    std::string socket_;
    bool started_ = false;
};

// The Linux console has no separate page for full-screen programs: what the program showed
// last stays on it after the end.
class ShellConsoleTest : public ShellTerminalTest {
  protected:
    ShellConsoleTest() { term = "linux"; }
};

// A TERM that names no terminal description falls back to the common xterm sequences instead of
// ending the program before it starts.
class ShellUnknownTerminalTest : public ShellTerminalTest {
  protected:
    ShellUnknownTerminalTest() { term = "no-such-terminal"; }
};

TEST_F(ShellTerminalTest, TitleMenuAndQuitLeaveTheTerminalAsItWas) {
    EXPECT_EQ(Format("#{pane_width}x#{pane_height}"), "80x25\n");
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }))
        << Pane();
    EXPECT_EQ(Format("#{alternate_on} #{cursor_flag}"), "1 0\n");

    Type("9", false);  // ends the title and highlights Quit
    ASSERT_TRUE(WaitFor([&] { return Pane().find("< SELECT AN OPTION >") != std::string::npos; }))
        << Pane();
    const std::string menu = Pane();
    EXPECT_NE(menu.find("<<<< KORVANT >>>>"), std::string::npos);
    EXPECT_NE(menu.find("Method: Principal Components"), std::string::npos);
    EXPECT_NE(menu.find("9. Quit"), std::string::npos);
    const std::vector<std::string> rows = Lines(menu);
    ASSERT_GE(rows.size(), 24u) << menu;
    EXPECT_EQ(rows[0].rfind("╔", 0), 0u) << menu;
    EXPECT_EQ(rows[23], "╚" + Repeat("═", 78) + "╝") << menu;  // the frame's bottom, row 24

    Type("\r", false);
    EXPECT_EQ(Status(), "0\n");
    EXPECT_TRUE(WaitFor([&] { return Format("#{alternate_on} #{cursor_flag}") == "0 1\n"; }));
    const std::string after = Pane();
    EXPECT_EQ(after.find("KORVANT >>>>"), std::string::npos) << after;
    EXPECT_NE(after.rfind("e2e$"), after.find("e2e$")) << after;  // a new prompt came back
}

TEST_F(ShellTerminalTest, FatalErrorReportStaysVisibleAfterTheScreenIsRestored) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    Type("6\r", false);  // the print stage needs the housekeeping file
    EXPECT_EQ(Status(), "2\n");
    EXPECT_TRUE(WaitFor([&] { return Format("#{alternate_on} #{cursor_flag}") == "0 1\n"; }));
    const std::string after = Pane();
    EXPECT_NE(after.find("                  DOS IO ERROR\n                 FILE NOT FOUND\n"),
              std::string::npos)
        << after;
}

TEST_F(ShellTerminalTest, ControlCIsAUserBreak) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    Tmux("send-keys C-c");
    EXPECT_EQ(Status(), "255\n");
    EXPECT_TRUE(WaitFor([&] { return Format("#{alternate_on} #{cursor_flag}") == "0 1\n"; }));
    EXPECT_NE(Pane().find("USER BREAK INTERRUPTION"), std::string::npos);
}

// Ctrl-@ is a key without a character: it is consumed whole and must not take the next key
// for its second code.
TEST_F(ShellTerminalTest, ControlAtIsConsumedWhole) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    Tmux("send-keys C-@");
    Type("9\r", false);
    EXPECT_EQ(Status(), "0\n");
}

// The keypad and Alt as the terminal types them: tmux, screen and xterm send the keypad in its
// application mode (ESC O and a letter, some of which curses knows by a name of its own), and
// Alt as ESC before the key.
constexpr const char* kKeypad2 = "1b 4f 72";
constexpr const char* kKeypad0 = "1b 4f 70";
constexpr const char* kKeypad7 = "1b 4f 77";
constexpr const char* kKeypad5 = "1b 4f 75";
constexpr const char* kKeypad9 = "1b 4f 79";
constexpr const char* kKeypadPoint = "1b 4f 6e";
constexpr const char* kKeypadEnter = "1b 4f 4d";
constexpr const char* kAlt5 = "1b 35";
constexpr const char* kControlRight = "1b 5b 31 3b 35 43";  // CSI 1;5C
constexpr const char* kAltKeypad2 = "1b 1b 4f 72";

class KeypadTest : public ShellTerminalTest, public ::testing::WithParamInterface<const char*> {
  protected:
    KeypadTest() { term = GetParam(); }

    // The text of the file-name field as shown.
    std::string FileNameField() {
        const std::string pane = Pane();
        const std::string prompt = " File Name? ";
        const std::size_t start = pane.find(prompt);
        if (start == std::string::npos) return "";
        const std::size_t from = start + prompt.size();
        const std::size_t end = pane.find_first_of(" \n", from);
        return pane.substr(from, end - from);
    }
};

TEST_P(KeypadTest, KeypadKeysAreDigitsAndOtherSequencesTypeNothing) {
    testsupport::WriteFile("720.dat",
                           ReadFile(std::string(KORVANT_SOURCE_DIR) + "/examples/HS9.dat"));
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    Type("1", false);
    ASSERT_TRUE(WaitFor([&] { return Pane().find("< SELECT AN OPTION >") != std::string::npos; }));
    Type("\r", false);
    ASSERT_TRUE(WaitFor([&] { return Pane().find(" File Name? ") != std::string::npos; }));
    for (const char* bytes :
         {kKeypad7, kAlt5, kKeypad2, kControlRight, kAltKeypad2, kKeypad0, kKeypadPoint, kKeypad5})
        SendBytes(bytes);
    EXPECT_TRUE(WaitFor([&] { return FileNameField() == "720.5"; })) << Pane();
    SendBytes(kKeypadEnter);
    ASSERT_TRUE(WaitFor([&] { return Pane().find(" Data Disk Path? ") != std::string::npos; }))
        << Pane();
    Type("c:", false);
    SendBytes(kKeypadEnter);
    ASSERT_TRUE(WaitFor([&] { return Pane().find("(P/I)? ") != std::string::npos; })) << Pane();
    SendBytes(kKeypadEnter);
    ASSERT_TRUE(WaitFor([&] { return Pane().find("Active Data File: 720") != std::string::npos; }))
        << Pane();
    Type("9\r", false);
    EXPECT_EQ(Status(), "0\n");
    EXPECT_EQ(ReadFile("hsekeep.dat"), "720\r\nC:\\\r\nP\r\n");
}

// Alt-5 must not choose item 5: with Quit highlighted by keypad 9, keypad Enter quits.
TEST_P(KeypadTest, AltWithADigitDoesNotChooseAMenuItem) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    SendBytes(kKeypad9);
    ASSERT_TRUE(WaitFor([&] { return Pane().find("< SELECT AN OPTION >") != std::string::npos; }))
        << Pane();
    SendBytes(kAlt5);
    SendBytes(kControlRight);
    SendBytes(kKeypadEnter);
    EXPECT_EQ(Status(), "0\n") << Pane();
}

// Every key of the keypad types its own digit, whatever places the terminal description gives
// the keypad (vt100's ka1 is the sequence of the keypad's 1, xterm's that of its 7).
TEST_P(KeypadTest, EveryKeypadKeyTypesItsOwnCharacter) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    Type("1", false);
    ASSERT_TRUE(WaitFor([&] { return Pane().find("< SELECT AN OPTION >") != std::string::npos; }));
    Type("\r", false);
    ASSERT_TRUE(WaitFor([&] { return Pane().find(" File Name? ") != std::string::npos; }));
    // ESC O q .. y are the keys 1 .. 9, p is 0 and n the point.
    for (const char final : std::string("qrstuvwxypn")) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "1b 4f %02x", static_cast<unsigned char>(final));
        SendBytes(hex);
    }
    EXPECT_TRUE(WaitFor([&] { return FileNameField() == "1234567890."; })) << Pane();
}

// Keypad 3 and keypad Enter at the main menu choose option 3 (which finds no files), not Quit.
TEST_P(KeypadTest, KeypadThreeChoosesOptionThree) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    SendBytes("1b 4f 73");
    ASSERT_TRUE(WaitFor([&] { return Pane().find("< SELECT AN OPTION >") != std::string::npos; }));
    SendBytes(kKeypadEnter);
    EXPECT_TRUE(WaitFor([&] {
        return Pane().find("REQUIRED FILES NOT FOUND") != std::string::npos;
    })) << Pane();
    EXPECT_FALSE(std::filesystem::exists("rc"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeypadTest,
                         ::testing::Values("tmux-256color", "screen", "xterm", "linux", "vt100",
                                           "vt102", "vt220"));

// Any keystroke ends the title at once, also one that types nothing: an Alt-letter, a
// Ctrl-arrow, Shift-F1. Without a key the title stands for 19 half seconds.
TEST_F(ShellTerminalTest, AnyKeystrokeEndsTheTitle) {
    for (const char* bytes : {"1b 78", kControlRight, "1b 5b 31 3b 32 50"}) {
        SCOPED_TRACE(bytes);
        std::filesystem::remove("rc");
        StartProgram();
        ASSERT_TRUE(
            WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
        const auto sent = std::chrono::steady_clock::now();
        SendBytes(bytes);
        ASSERT_TRUE(
            WaitFor([&] { return Pane().find("< SELECT AN OPTION >") != std::string::npos; }));
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(4));
        Type("9\r", false);
        EXPECT_EQ(Status(), "0\n");
    }
}

// Keys typed while the terminal is too small are dropped: "9" Enter behind the notice does not
// quit, and the menu takes keys again once the terminal is large enough.
TEST_F(ShellTerminalTest, KeysBehindTheSizeNoticeAreDropped) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    Type(" ", false);
    ASSERT_TRUE(WaitFor([&] { return Pane().find("< SELECT AN OPTION >") != std::string::npos; }));
    ASSERT_EQ(Tmux("resize-window -x 80 -y 24"), 0);
    ASSERT_TRUE(WaitFor([&] {
        return Pane().find("needs a terminal of at least 80 x 25") != std::string::npos;
    })) << Pane();
    Type("9\r", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(std::filesystem::exists("rc"));
    ASSERT_EQ(Tmux("resize-window -x 80 -y 25"), 0);
    ASSERT_TRUE(WaitFor([&] { return Pane().find("< SELECT AN OPTION >") != std::string::npos; }))
        << Pane();
    EXPECT_FALSE(std::filesystem::exists("rc"));
    Type("9\r", false);
    EXPECT_EQ(Status(), "0\n");
}

TEST_F(ShellConsoleTest, QuitLeavesTheScreenCleared) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }));
    Type("9\r", false);
    EXPECT_EQ(Status(), "0\n");
    // The new prompt comes after everything the program wrote.
    ASSERT_TRUE(WaitFor([&] { return Pane().find("e2e$") != std::string::npos; })) << Pane();
    const std::string after = Pane();
    EXPECT_EQ(after.find("SELECT AN OPTION"), std::string::npos) << after;
}

TEST_F(ShellUnknownTerminalTest, RunsWithTheXtermSequences) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Pane().find("KORVANT - VERSION 2.5") != std::string::npos; }))
        << Pane();
    Type("9\r", false);
    EXPECT_EQ(Status(), "0\n");
}

}  // namespace
