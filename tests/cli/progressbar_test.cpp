// The progress bar of `korvant run` in a real terminal (a tmux pane): drawn while a stage reads
// its subjects, redrawn a few times a second, and replaced by the stage's line when it is done;
// and the progress line of `korvant efa`.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/cli/clitest.h"

namespace {

using clitest::Shell;
using testsupport::ReadFile;

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ProgressBarTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        if (Shell("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
        socket_ = "korvant-bar-" + std::to_string(getpid());
        ASSERT_EQ(Tmux("-f /dev/null new-session -d -x 120 -y 25 -c " + Quoted(dir.string()) + " " +
                       Quoted("env TERM=xterm PS1='bar$ ' sh")),
                  0);
        started_ = true;
        ASSERT_EQ(Tmux("set -g status off"), 0);
    }
    void TearDown() override {
        if (started_) Tmux("kill-server");
        testsupport::TempDirTest::TearDown();
    }

    int Tmux(const std::string& arguments) {
        return Shell("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1");
    }
    std::string Pane() {
        Shell("tmux -L " + socket_ + " capture-pane -p > pane.txt 2>/dev/null");
        return ReadFile("pane.txt");
    }

  private:
    std::string socket_;
    bool started_ = false;
};

TEST_F(ProgressBarTest, BarWhileReadingThenOneLinePerStage) {
    clitest::WriteLargeData("BIG.dat", 1500000, 10);
    ASSERT_EQ(Tmux("pipe-pane -o 'cat > " + (dir / "terminal.raw").string() + "'"), 0);
    // One thread keeps each stage long enough to be redrawn several times.
    ASSERT_EQ(Tmux("send-keys -l " + Quoted("KORVANT_THREADS=1 " + clitest::kBinary +
                                            " run big --path c: >out.txt; echo $? > rc")),
              0);
    ASSERT_EQ(Tmux("send-keys Enter"), 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists("rc") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile("rc"), "0\n");
    EXPECT_EQ(ReadFile("out.txt"), "");

    // What stays on the screen is the four lines, the bar cleared away.
    const std::string pane = Pane();
    EXPECT_TRUE(std::regex_search(
        pane, std::regex("\nkorvant run: stage 2 correlations: 1500000 subjects in [0-9.]+ s\n"
                         "korvant run: stage 3 roots and vectors: [0-9]+ factors? in [0-9.]+ s\n"
                         "korvant run: stage 4 varimax rotation: done in [0-9.]+ s\n"
                         "korvant run: stage 5 factor scores: 1500000 subjects in [0-9.]+ s\n"
                         "bar\\$")))
        << pane;

    // Redrawn at most five times a second, plus a few draws at the steps of each stage.
    double seconds = 0;
    const std::regex time(R"(in ([0-9.]+) s)");
    for (std::sregex_iterator it(pane.begin(), pane.end(), time), end; it != end; ++it)
        seconds += std::stod((*it)[1]);
    const std::string raw = ReadFile("terminal.raw");
    // The bytes the terminal received: bars with the count, the rate and the time left.
    EXPECT_TRUE(std::regex_search(raw, std::regex("\r\033\\[Kkorvant run: stage [25] [a-z ]+  "
                                                  "\\[#*-*\\]  [0-9]+%  [0-9]+/[0-9]+ subjects  "
                                                  "[0-9]+/s  [0-9:]+( s)? left")))
        << raw.substr(0, 2000);
    const std::size_t draws = Count(raw, "\r\033[K");
    EXPECT_GT(draws, 4u);
    EXPECT_LE(static_cast<double>(draws), 5 * seconds + 4 * 8) << draws << " in " << seconds;
}

// `korvant efa` on a terminal: a line naming the part that runs, with the items of a long part
// done of its total, drawn over itself and cleared; what stays is the note and the final line.
TEST_F(ProgressBarTest, EfaShowsItsLongPartsAndClearsThem) {
    std::filesystem::copy_file(clitest::kExamples + "HS9.dat", "HS9.dat");
    ASSERT_EQ(Tmux("pipe-pane -o 'cat > " + (dir / "terminal.raw").string() + "'"), 0);
    ASSERT_EQ(Tmux("send-keys -l " +
                   Quoted("KORVANT_THREADS=2 " + clitest::kBinary +
                          " efa HS9.dat --bootstrap 2500 --out here >out.txt; echo $? > rc")),
              0);
    ASSERT_EQ(Tmux("send-keys Enter"), 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!std::filesystem::exists("rc") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile("rc"), "0\n");
    EXPECT_EQ(ReadFile("out.txt"), "");

    const std::string raw = ReadFile("terminal.raw");
    for (const char* drawn : {"\r\033\\[Kkorvant efa: HS9\\.dat: parallel analysis\\.\\.\\.",
                              "\r\033\\[Kkorvant efa: HS9\\.dat: bootstrap [0-9]+/2500"}) {
        EXPECT_TRUE(std::regex_search(raw, std::regex(drawn))) << drawn << "\n"
                                                               << raw.substr(0, 3000);
    }
    const std::string pane = Pane();
    EXPECT_NE(pane.find("korvant efa: HS9.dat: results in here\nbar$"), std::string::npos) << pane;
    // Below the command typed, no progress is left.
    const std::string shown = pane.substr(pane.find('\n') + 1);
    EXPECT_FALSE(std::regex_search(shown, std::regex("bootstrap [0-9]|\\.\\.\\."))) << pane;
}

}  // namespace
