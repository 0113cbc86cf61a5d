// What the command line shows while a stage runs: on a terminal a progress bar on standard
// error (subjects read of the total, the rate, the time left), redrawn at most five times a
// second and replaced by the stage's final line; in a pipe that final line alone. The
// stage's dialogs become messages: a refusal is one line, always shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "stageui/console.h"

namespace cli {

enum class Verbosity {
    Quiet,    // refusals only
    Normal,   // a bar on a terminal, one line per stage
    Verbose,  // also every step line of the console stages
};

struct StageDisplay {
    const char* command;  // "run", "verify": the prefix of every line
    Verbosity verbosity = Verbosity::Normal;
    bool terminal = false;  // standard error is a terminal: draw the bar
    // Stage 3's final line says why fewer factors than the number asked for were extracted.
    bool factorsGiven = false;
    bool minEigenvalueGiven = false;
};

// The width of the terminal on standard error; 80 when it has none.
int TerminalColumns();

// One stage's user interface: the console stage steps (shown only when verbose) and the bar.
class StageProgress : public stageui::ConsoleUi {
  public:
    // `subjects` is the raw data's subject count (0 when unknown); stage 5 reads them twice.
    StageProgress(std::ostream& err, const StageDisplay& display,
                  stageui::FactorConditions conditions, int stage, std::int64_t subjects);
    ~StageProgress() override;  // clears a bar left standing by a failure
    StageProgress(const StageProgress&) = delete;
    StageProgress& operator=(const StageProgress&) = delete;

    void Show(stageui::Step step) override;
    void ReadingSubject(std::int64_t subject) override;
    stageui::FactorConditions AskFactorConditions(int variableCount) override;
    void ExtractionComplete(core::Real trace, core::Real extracted, int factorCount) override;
    void Tell(stageui::Refusal refusal) override;
    void Poll() override;
    void SubjectsScored(std::int64_t subjects) override;
    void RootStarted(int root) override;
    void RootTried(int root, core::Real eigenvalue) override;
    void RotationStarted() override;
    void RotationComplete() override;

    // The stage's final line (not after a refusal that ended it).
    void Finish();

  private:
    using Clock = std::chrono::steady_clock;

    bool Verbose() const { return display_.verbosity == Verbosity::Verbose; }
    void SubjectsDone(std::int64_t done);
    void Draw();
    void ClearBar();
    std::string Prefix() const;
    std::string ExtractionStop() const;

    std::ostream& err_;
    StageDisplay display_;
    int stage_;
    std::int64_t total_;  // subjects the stage reads, over all its passes
    std::int64_t done_ = 0;
    int factorsRequested_;
    int factorsWanted_ = 0;
    int factorsExtracted_ = 0;
    core::Real minEigenvalue_;
    int root_ = 0;
    int lastRootTried_ = 0;
    core::Real lastEigenvalueTried_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastDrawn_{};
    bool barShown_ = false;
    std::int64_t scoredBefore_ = 0;  // stage 5: the subjects of the finished pass
    std::int64_t doneAtClockRead_ = 0;
};

}  // namespace cli
