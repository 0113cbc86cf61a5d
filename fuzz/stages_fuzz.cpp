// Coverage-guided fuzz target for the result files as the stages and the printing meet them,
// not the readers alone: the first byte of the input picks one file of a small, otherwise
// whole analysis (3 variables, 2 factors) and the rest of the input replaces it; then the file
// is printed to the printer and to the screen, and the stages that read it run on it with
// scripted keys. A numbered fatal error or an error box is an expected outcome; a crash, a
// sanitizer report, another exception or a hang (libFuzzer's -timeout) is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extraction/extraction.h"
#include "printing/printparts.h"
#include "resultfiles/resultfile.h"
#include "scores/scores.h"
#include "screen/printer.h"
#include "screen/terminal.h"
#include "screenui/screenui.h"
#include "settings/settings.h"
#include "stageui/stageui.h"
#include "tests/support/fakeprinter.h"
#include "varimax/rotation.h"

namespace {

struct AnalysisFile {
    const char* extension;
    const char* bytes;  // as the stages write it for the sample analysis
};

// What stages 2 to 4 write for three variables and two factors (the values need not be a
// real analysis, only well formed), and the raw data they came from.
const AnalysisFile kFiles[] = {
    {"dat", "4 3\r\nX Y Z \r\nS1 1 2 3\r\nS2 2 1 3\r\nS3 3 3 1\r\nS4 1 1 2\r\n"},
    {"mns", "1 3\r\nX Y Z \r\n 1.7500000000E+00  1.7500000000E+00  2.2500000000E+00 \r\n"},
    {"sig", "1 3\r\nX Y Z \r\n 8.2915619759E-01  8.2915619759E-01  8.2915619759E-01 \r\n"},
    {"cor",
     "3 3\r\nX Y Z \r\nX  1.0000000000E+00  2.7272727273E-01 -6.3636363636E-01 \r\n"
     "Y  2.7272727273E-01  1.0000000000E+00 -6.3636363636E-01 \r\n"
     "Z -6.3636363636E-01 -6.3636363636E-01  1.0000000000E+00 \r\n"},
    {"uev",
     "3 2\r\nFACTOR1 FACTOR2 \r\nX  7.0000000000E-01  5.0000000000E-01 \r\n"
     "Y  7.0000000000E-01 -5.0000000000E-01 \r\nZ -9.0000000000E-01  0.0000000000E+00 \r\n"},
    {"uel", "1 2\r\nFACTOR1 FACTOR2 \r\n 1.7900000000E+00  5.0000000000E-01 \r\n"},
    {"uet", "1 2\r\nFACTOR1 FACTOR2 \r\n 5.9666666667E+01  1.6666666667E+01 \r\n"},
    {"rev",
     "3 2\r\nFACTOR1 FACTOR2 \r\nX  8.0000000000E-01  3.0000000000E-01 \r\n"
     "Y  3.0000000000E-01  8.0000000000E-01 \r\nZ -6.0000000000E-01 -6.0000000000E-01 \r\n"},
    {"rpt", "1 2\r\nFACTOR1 FACTOR2 \r\n 3.8000000000E+01  3.8000000000E+01 \r\n"},
    {"rcm", "1 3\r\nX Y Z \r\n 7.4000000000E+01  7.4000000000E+01  8.1000000000E+01 \r\n"},
    {"usc",
     "4 2\r\nFACTOR1 FACTOR2 \r\nS1  1.0 2.0 \r\nS2  1.0 2.0 \r\nS3  1.0 2.0 \r\n"
     "S4  1.0 2.0 \r\n"},
    {"uwt", "3 2\r\nFACTOR1 FACTOR2 \r\nX  1.0 1.0 \r\nY  1.0 1.0 \r\nZ  1.0 1.0 \r\n"},
};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

void WriteBytes(const std::string& name, const char* data, std::size_t size) {
    std::FILE* stream = std::fopen(name.c_str(), "wb");
    if (stream == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, stream) != size) std::abort();
    if (std::fclose(stream) != 0) std::abort();
}

void WriteWholeAnalysis() {
    WriteBytes("hsekeep.dat", "FUZZ\r\n\r\nP\r\n", 11);
    for (const AnalysisFile& file : kFiles) {
        WriteBytes(std::string("FUZZ.") + file.extension, file.bytes,
                   std::string(file.bytes).size());
    }
}

// Runs one path; only the program's own fatal error may end it early.
template <typename Run>
void Attempt(Run run) {
    try {
        run();
    } catch (const core::FatalError& error) {
        if (error.number < 1 || error.number > 255) std::abort();
    }
}

void PrintFile(const std::string& extension) {
    const std::string fileName = "FUZZ." + extension;
    if (extension == "dat") return;  // the raw data is printed by the same reader as a matrix
    testsupport::FakePrinter printer;
    screen::UsePrinter(&printer);
    printing::PrintJob job{"", fileName, "TITLE", 'P', printing::kPrinterOutput};
    printing::PageState page;
    Attempt([&] { printing::PrintResultFile(job, page); });
    // The screen pages, each one left with Enter; the script running out is a user break.
    screen::UseBackend(screen::MakeScriptedBackend(std::string(64, '\r')));
    job.output = printing::kConsoleOutput;
    page = printing::PageState{};
    Attempt([&] { printing::PrintResultFile(job, page); });
    screen::UsePrinter(nullptr);
}

// The stages that read the file, each with the keys of an ordinary run.
void RunStages(const std::string& extension) {
    screenui::ScreenUi ui;
    if (extension == "cor" || extension == "mns" || extension == "sig") {
        screen::UseBackend(screen::MakeScriptedBackend("1\r2\r3\r\r"));
        Attempt([&] {
            stageui::SaveAndTell(ui, extraction::ExtractionStage(settings::LoadSettings(), {}, ui));
        });
        WriteWholeAnalysis();
    }
    if (extension == "uev" || extension == "uel" || extension == "uet") {
        screen::UseBackend(screen::MakeScriptedBackend(""));
        Attempt([&] {
            stageui::SaveAndTell(ui, varimax::RotationStage(settings::LoadSettings(), {}, ui));
        });
        WriteWholeAnalysis();
    }
    if (extension != "cor" && extension != "uet" && extension != "rpt" && extension != "rcm" &&
        extension != "usc" && extension != "uwt") {
        screen::UseBackend(screen::MakeScriptedBackend(""));
        Attempt([&] {
            stageui::SaveAndTell(ui, scores::ScoringStage(settings::LoadSettings(), {}, ui));
        });
    }
}

std::string workDirectory;

void RemoveWorkDirectory() {
    const std::string command = "rm -rf '" + workDirectory + "'";
    if (std::system(command.c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    workDirectory = "/tmp/korvant-stages-fuzz-XXXXXX";
    if (::mkdtemp(workDirectory.data()) == nullptr || ::chdir(workDirectory.c_str()) != 0) {
        std::abort();
    }
    std::atexit(RemoveWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    WriteWholeAnalysis();
    const std::string extension = kFiles[data[0] % kFileCount].extension;
    WriteBytes("FUZZ." + extension, reinterpret_cast<const char*>(data + 1), size - 1);
    PrintFile(extension);
    WriteBytes("FUZZ." + extension, reinterpret_cast<const char*>(data + 1), size - 1);
    RunStages(extension);
    return 0;
}
