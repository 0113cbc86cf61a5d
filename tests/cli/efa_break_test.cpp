// `korvant efa` beside its user and beside another run: only its own lines in a pipe, a break
// that ends it with 255 and leaves the earlier results (or none) behind, and two runs on one
// result folder taking turns.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/clitest.h"

extern char** environ;

namespace {

using clitest::Files;
using clitest::Korvant;
using testsupport::ReadFile;

namespace fs = std::filesystem;

// As long as a test needs it: about 250 s of resamples on HS9.dat.
constexpr const char* kLongRun = "efa HS9.dat --factors 3 --bootstrap 1000000 ";
constexpr const char* kBreakLine =
    "korvant efa: interrupted (error 255: USER BREAK INTERRUPTION)\n";

// The program started in the background, standard error to `errors`.
class Started {
  public:
    Started(const std::string& arguments, const std::string& errors) {
        // exec puts the program in the shell's place, so a signal reaches the program.
        const std::string command = "exec " + clitest::kBinary + " " + arguments +
                                    " </dev/null >/dev/null 2>" + fs::absolute(errors).string();
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        Exited(status);
        return false;
    }
    void Signal(int signal) const { kill(pid_, signal); }
    // The exit status, -1 when it did not exit normally.
    int Wait() {
        if (!exited_ && pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            Exited(status);
        }
        return status_;
    }

  private:
    void Exited(int status) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

// Waits (a minute at most) until `file` holds `text`.
bool AppearsIn(const std::string& file, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(file) && ReadFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The temporary files of a write, which must not outlive it.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".korvant-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

class EfaBreakTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::copy_file(clitest::kExamples + "HS9.dat", "HS9.dat");
    }
};

// Every long part runs (parallel analysis, the pairs, geomin's starts, the resamples): in a
// pipe standard error holds the note of the number of factors and the final line, nothing
// that draws.
TEST_F(EfaBreakTest, InAPipeStandardErrorHoldsOnlyItsLines) {
    const clitest::Outcome run =
        Korvant("efa HS9.dat --rotate geominQ --starts 20 --bootstrap 300 --out here");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0].rfind("korvant efa: HS9.dat: 3 factors: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "korvant efa: HS9.dat: results in here");
}

TEST_F(EfaBreakTest, ASignalEndsTheRunWithTheEarlierResultsWholeOrNone) {
    ASSERT_EQ(Korvant("efa HS9.dat --factors 2 --out here").status, 0);
    const auto before = Files("here");
    struct BreakCase {
        const char* folder;
        int signal;
    };
    for (const BreakCase& c : {BreakCase{"here", SIGINT}, BreakCase{"fresh", SIGTERM}}) {
        SCOPED_TRACE(c.folder);
        // The bootstrap is under way once the number of factors is told.
        EXPECT_EQ(clitest::BreakWhen(
                      std::string(kLongRun) + "--out " + c.folder, "efa.err",
                      [] { return ReadFile("efa.err").find("3 factors:") != std::string::npos; },
                      c.signal),
                  255);
        const std::string err = ReadFile("efa.err");
        EXPECT_NE(err.find(kBreakLine), std::string::npos) << err;
        fs::remove("efa.err");
        EXPECT_EQ(TemporaryFiles(c.folder), std::vector<std::string>{});
    }
    EXPECT_TRUE(Files("here") == before);
    EXPECT_FALSE(fs::exists("fresh"));  // made for the run, and removed with it
}

// A second run on the folder says it waits and waits; a break ends a wait; once the first run
// ends (here broken off, removing the folder it made) the waiting one makes the folder again
// and writes its results whole.
TEST_F(EfaBreakTest, TwoRunsOnOneFolderTakeTurns) {
    const std::string waiting =
        "korvant efa: HS9.dat: another run is writing the results in shared; waiting for it to "
        "end\n";
    Started first(std::string(kLongRun) + "--out shared", "first.err");
    ASSERT_TRUE(AppearsIn("first.err", "3 factors:"));
    Started second("efa HS9.dat --factors 2 --out shared", "second.err");
    Started third("efa HS9.dat --factors 2 --out shared", "third.err");
    ASSERT_TRUE(AppearsIn("second.err", waiting));
    ASSERT_TRUE(AppearsIn("third.err", waiting));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(second.Running());
    EXPECT_FALSE(fs::exists("shared/loadings.csv"));

    third.Signal(SIGINT);
    EXPECT_EQ(third.Wait(), 255);
    EXPECT_EQ(ReadFile("third.err"), waiting + kBreakLine);
    EXPECT_TRUE(second.Running());

    first.Signal(SIGINT);
    EXPECT_EQ(first.Wait(), 255);
    EXPECT_EQ(second.Wait(), 0) << ReadFile("second.err");
    const std::string err = ReadFile("second.err");
    EXPECT_EQ(err.rfind(waiting, 0), 0u) << err;
    EXPECT_NE(err.find("results in shared\n"), std::string::npos) << err;
    EXPECT_EQ(Lines(ReadFile("shared/loadings.csv")).at(0), "variable,F1,F2");
    EXPECT_FALSE(fs::exists("shared/bootstrap.csv"));
    EXPECT_EQ(TemporaryFiles("shared"), std::vector<std::string>{});
}

}  // namespace
