// What the tests of the subcommands share: running the built program, its output, and a
// folder's files with their contents.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/support/testenv.h"

extern char** environ;

namespace clitest {

inline const std::string kBinary = KORVANT_BINARY;
inline const std::string kExamples = std::string(KORVANT_SOURCE_DIR) + "/examples/";

// Runs a shell command; its exit status, or -1 when it did not exit normally.
inline int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program with these arguments in the folder `in`, with the environment's assignments
// `environment` ("NAME=value ..."): its status, standard output and error.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};
inline Outcome Korvant(const std::string& arguments, const std::string& in = ".",
                       const std::string& environment = "") {
    const std::string out = std::filesystem::absolute("korvant.out").string();
    const std::string err = std::filesystem::absolute("korvant.err").string();
    Outcome outcome;
    outcome.status = Shell("cd " + in + " && " + environment + " " + kBinary + " " + arguments +
                           " </dev/null >" + out + " 2>" + err);
    outcome.out = testsupport::ReadFile(out);
    outcome.err = testsupport::ReadFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return outcome;
}

// Every file below `folder` by its relative name, with its contents.
inline std::map<std::string, std::string> Files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        files[std::filesystem::relative(entry.path(), folder).string()] =
            testsupport::ReadFile(entry.path().string());
    }
    return files;
}

// A raw data file of many subjects with one-decimal values, the same every time.
inline void WriteLargeData(const std::string& path, int subjects, int variables) {
    std::string text = std::to_string(subjects) + " " + std::to_string(variables) + "\n";
    for (int j = 1; j <= variables; ++j) text += "V" + std::to_string(j) + " ";
    text += "\n";
    unsigned state = 12345;
    for (int s = 1; s <= subjects; ++s) {
        text += "S" + std::to_string(s);
        // A digit the subject's values share and one each has of its own: one strong factor.
        state = state * 1103515245u + 12345u;
        const std::string common = std::to_string((state >> 16) % 10);
        for (int j = 0; j < variables; ++j) {
            state = state * 1103515245u + 12345u;
            text += " " + common + "." + std::to_string((state >> 16) % 10);
        }
        text += "\n";
    }
    testsupport::WriteFile(path, text);
}

// Starts the program with these arguments in the folder `in` (standard error to `errors`), waits
// until `ready` holds (a minute at most), sends it `signal`; its exit status, -1 when it did not
// exit.
inline int BreakWhen(const std::string& arguments, const std::string& errors,
                     const std::function<bool()>& ready, int signal, const std::string& in = ".") {
    // exec puts the program in the shell's place, so the signal reaches the program.
    const std::string command = "cd " + in + " && exec " + kBinary + " " + arguments +
                                " </dev/null >/dev/null 2>" +
                                std::filesystem::absolute(errors).string();
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace clitest
