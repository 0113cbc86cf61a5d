// Test helper for the report tests that drive the built program: the sample analysis run
// headless in the working directory, and the report made from it with a fixed date.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace reporttest {

inline const std::string kBinary = KORVANT_BINARY;
// The date of every page these tests make (2023-11-14 22:13:20 UTC).
inline const std::string kFixedDate = "SOURCE_DATE_EPOCH=1700000000 ";

inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// Runs a shell command; its exit status, or -1 when it did not exit normally.
inline int ExitStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void CopyExamples() {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KORVANT_SOURCE_DIR) + "/examples"))
        std::filesystem::copy_file(entry.path(), entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

// Stages 2 to 5 with the default conditions, as a user runs them with the keys 2, 3, 3, Enter,
// 4, 5, 9.
inline int RunStages() {
    return ExitStatus("printf '2\\r3\\r3\\r\\r4\\r5\\r9\\r' | " + Quoted(kBinary) +
                      " >stages.out 2>&1");
}

// The sample analysis of examples/ in the working directory.
inline int RunSampleAnalysis() {
    CopyExamples();
    return RunStages();
}

inline int RunReport(const std::string& arguments = "") {
    return ExitStatus(kFixedDate + Quoted(kBinary) + " report " + arguments + " 2>report.err");
}

}  // namespace reporttest
