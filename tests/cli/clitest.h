// What the tests of the subcommands share: running the built program, its output, and a
// folder's files with their contents.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/testenv.h"

namespace clitest {

inline const std::string kBinary = KORVANT_BINARY;
inline const std::string kExamples = std::string(KORVANT_SOURCE_DIR) + "/examples/";

// Runs a shell command; its exit status, or -1 when it did not exit normally.
inline int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program with these arguments in the folder `in`: its status, standard output and error.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};
inline Outcome Korvant(const std::string& arguments, const std::string& in = ".") {
    const std::string out = std::filesystem::absolute("korvant.out").string();
    const std::string err = std::filesystem::absolute("korvant.err").string();
    Outcome outcome;
    outcome.status = Shell("cd " + in + " && " + kBinary + " " + arguments + " </dev/null >" + out +
                           " 2>" + err);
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

}  // namespace clitest
