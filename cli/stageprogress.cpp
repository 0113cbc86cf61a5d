/*
 * Turns the events of a running stage into one status line on a terminal, redrawn in place, and
 * one final line for the stage. Events update counters first; Draw then builds the line from them,
 * and whatever else is printed goes between ClearBar and a new Draw so that the two never share a
 * line. The step lines of the console base class go to the error stream when verbose and to a null
 * stream otherwise. Finish ends a stage that succeeded, while the destructor removes a bar that is
 * still standing.
 */
#include "cli/stageprogress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "core/fatalerror.h"
#include "core/numbers.h"

namespace cli {

namespace {

// 200 ms limits the redraws caused by subject counts to five a second; events such as a new root
// draw at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// The clock is read once every so many subjects: a subject is read in well under a microsecond.
constexpr std::int64_t kSubjectsBetweenClockReads = 64;
constexpr int kNarrowestBar = 10;

// The step lines of a run that is not verbose go nowhere.
std::ostream& Discarded() {
    // A stream without a buffer is in a failed state from the start, so each insertion does
    // nothing.
    static std::ostream nowhere(nullptr);
    return nowhere;
}

const char* StageName(int stage) {
    switch (stage) {
        case 2:
            return "correlations";
        case 3:
            return "roots and vectors";
        case 4:
            return "varimax rotation";
        default:
            return "factor scores";
    }
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// "7 s", "4:05", "1:02:03".
std::string TimeLeft(double seconds) {
    // Rounding comes before the choice of format, so 59.6 becomes 60 and prints as "1:00", never
    // as "60 s".
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%ld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    }
    return text;
}

}  // namespace

int TerminalColumns() {
    winsize size{};
    // A terminal may report a width of 0, which is treated like a failed call.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Stage 5 reads the subjects twice, so its total is doubled: 300 subjects count to 600. The clock
// members have their initial values before the body runs, so the first Draw can already use them.
StageProgress::StageProgress(std::ostream& err, const StageDisplay& display,
                             stageui::FactorConditions conditions, int stage, std::int64_t subjects)
    : ConsoleUi(display.verbosity == Verbosity::Verbose ? err : Discarded(), conditions),
      err_(err),
      display_(display),
      stage_(stage),
      total_(stage == 5 ? 2 * subjects : subjects),
      factorsRequested_(conditions.factorCount),
      minEigenvalue_(conditions.minEigenvalue) {
    Draw();
}

StageProgress::~StageProgress() {
    ClearBar();
}

std::string StageProgress::Prefix() const {
    return std::string("korvant ") + display_.command + ": stage " + std::to_string(stage_) + " " +
           StageName(stage_);
}

void StageProgress::ClearBar() {
    // Without a bar nothing is written, which keeps the escape sequence out of a pipe.
    if (!barShown_) return;
    err_ << "\r\033[K";
    err_.flush();
    barShown_ = false;
}

void StageProgress::Draw() {
    if (!display_.terminal || display_.verbosity == Verbosity::Quiet) return;
    const Clock::time_point now = Clock::now();
    lastDrawn_ = now;
    std::string status;
    // Until RootStarted reports the first root, stage 3 shows the prefix alone.
    if (stage_ == 3 && root_ > 0) {
        status = "root " + std::to_string(root_) + " of " + std::to_string(factorsWanted_);
    } else if (stage_ == 2 || stage_ == 5) {
        const double elapsed = std::chrono::duration<double>(now - started_).count();
        // The count is capped at the total so that the percentage stays within 100 and the
        // unfilled part of the bar cannot become negative.
        const std::int64_t done = total_ > 0 ? std::min(done_, total_) : done_;
        status =
            std::to_string(done) + (total_ > 0 ? "/" + std::to_string(total_) : "") + " subjects";
        if (elapsed > 0 && done > 0) {
            // With 500 of 2000 subjects done in 2 s the rate is 250/s, and the 1500 left give "6 s
            // left".
            const double rate = static_cast<double>(done) / elapsed;
            status += "  " + std::to_string(static_cast<long long>(rate)) + "/s";
            if (total_ > 0) {
                status += "  " + TimeLeft(static_cast<double>(total_ - done) / rate) + " left";
            }
        }
        if (total_ > 0) {
            const int percent = static_cast<int>(100 * done / total_);
            status = std::to_string(percent) + "%  " + status;
            // The line is the prefix, two blanks, "[", the bar, "]", two blanks and the status.
            const int room = TerminalColumns() - 1 - static_cast<int>(Prefix().size()) -
                             static_cast<int>(status.size()) - 6;
            if (room >= kNarrowestBar) {
                const int filled = static_cast<int>(room * done / total_);
                status = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                         std::string(static_cast<std::size_t>(room - filled), '-') + "]  " + status;
            }
        }
    }
    std::string line = Prefix() + (status.empty() ? "" : "  " + status);
    // The line stops one column short of the edge: a wrapped line could not be erased by a
    // carriage return and a clear of one row.
    line.resize(std::min(line.size(), static_cast<std::size_t>(TerminalColumns() - 1)));
    err_ << "\r\033[K" << line;
    err_.flush();
    barShown_ = true;
}

// The count is stored on every call, but the clock is read only after 64 further subjects, and a
// redraw also needs the interval to have passed.
void StageProgress::SubjectsDone(std::int64_t done) {
    done_ = done;
    if (!display_.terminal || done - doneAtClockRead_ < kSubjectsBetweenClockReads) return;
    doneAtClockRead_ = done;
    if (Clock::now() - lastDrawn_ >= kRedrawInterval) Draw();
}

void StageProgress::Show(stageui::Step step) {
    // Both counters are updated before the verbosity test, because the bar and Finish need them in
    // every mode.
    if (step == stageui::Step::ReadingSubjects) done_ = 0;
    if (step == stageui::Step::UnrotatedScoresComplete) scoredBefore_ = done_;
    if (!Verbose()) return;
    ClearBar();
    ConsoleUi::Show(step);
    Draw();
}

// A break is noticed at every subject, as the screen's counter notices it.
void StageProgress::ReadingSubject(std::int64_t subject) {
    core::RaiseUserBreakIfRequested();
    ConsoleUi::ReadingSubject(subject);
    SubjectsDone(subject);
}

// The count in the answer, not the one requested, becomes the goal that the bar and the final line
// show. The note about a cut count appears without --verbose too, since it changes the run.
stageui::FactorConditions StageProgress::AskFactorConditions(int variableCount) {
    ClearBar();
    const stageui::FactorConditions answer = ConsoleUi::AskFactorConditions(variableCount);
    factorsWanted_ = answer.factorCount;
    if (factorsRequested_ > variableCount && display_.verbosity != Verbosity::Quiet) {
        err_ << "korvant " << display_.command << ": --factors " << factorsRequested_
             << " is more than the " << variableCount << " variables; extracting at most "
             << variableCount << "\n";
    }
    Draw();
    return answer;
}

void StageProgress::ExtractionComplete(core::Real trace, core::Real extracted, int factorCount) {
    factorsExtracted_ = factorCount;
    ClearBar();
    ConsoleUi::ExtractionComplete(trace, extracted, factorCount);
    Draw();
}

// Shown at every verbosity, since it is why the run ends or changes its method.
void StageProgress::Tell(stageui::Refusal refusal) {
    ClearBar();
    const stageui::RefusalLines lines = stageui::RefusalText(refusal);
    err_ << "korvant " << display_.command << ": " << lines.first << ": " << lines.second << "\n";
    err_.flush();
}

void StageProgress::Poll() {
    core::RaiseUserBreakIfRequested();
}

// The second pass starts again at 1, so the first pass is added: after 300 subjects, subject 1
// counts as 301 of 600.
void StageProgress::SubjectsScored(std::int64_t subjects) {
    SubjectsDone(scoredBefore_ + subjects);
}

void StageProgress::RootStarted(int root) {
    root_ = root;
    Draw();
}

void StageProgress::RootTried(int root, core::Real eigenvalue) {
    // Recorded at every verbosity, because ExtractionStop explains the last root tried in normal
    // mode too.
    lastRootTried_ = root;
    lastEigenvalueTried_ = eigenvalue;
    if (!Verbose()) return;
    ClearBar();
    ConsoleUi::RootTried(root, eigenvalue);
    Draw();
}

void StageProgress::RotationStarted() {
    if (!Verbose()) return;
    ClearBar();
    ConsoleUi::RotationStarted();
    Draw();
}

void StageProgress::RotationComplete() {
    if (!Verbose()) return;
    ClearBar();
    ConsoleUi::RotationComplete();
    Draw();
}

// Why stage 3 extracted fewer factors than a count asked for ("root 4 is 0.918, below the
// minimum eigenvalue 1"); empty when no count was asked for or it was reached.
std::string StageProgress::ExtractionStop() const {
    // With 3 factors extracted of 5 wanted, the stop is explained only if root 4 was the last one
    // tried.
    const bool stoppedEarly =
        factorsExtracted_ < factorsWanted_ && lastRootTried_ == factorsExtracted_ + 1;
    if (!display_.factorsGiven || !stoppedEarly) return {};
    const std::string root = "root " + std::to_string(lastRootTried_);
    // The root shown is the square root of its quadratic sum's magnitude; the sum itself is
    // what is compared with the square of the minimum.
    if (display_.minEigenvalueGiven && lastEigenvalueTried_ < minEigenvalue_) {
        // Default stream formatting keeps the minimum short: 1 prints as "1", where std::to_string
        // would give "1.000000".
        std::ostringstream minimum;
        minimum << minEigenvalue_;
        return root + " is " + core::FormatFixed(lastEigenvalueTried_, 3) +
               ", below the minimum eigenvalue " + minimum.str();
    }
    return root + " has no positive quadratic sum, so power iteration finds no further root";
}

void StageProgress::Finish() {
    ClearBar();
    if (display_.verbosity == Verbosity::Quiet) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    std::string summary;
    switch (stage_) {
        case 2:
            summary = std::to_string(SubjectsRead()) + " subjects";
            break;
        case 3:
            summary = std::to_string(factorsExtracted_);
            // The noun follows the last number printed: "1 factor", but "1 of 2 factors" after an
            // early stop.
            if (!ExtractionStop().empty()) summary += " of " + std::to_string(factorsWanted_);
            summary += (ExtractionStop().empty() ? factorsExtracted_ : factorsWanted_) == 1
                           ? " factor"
                           : " factors";
            break;
        case 4:
            summary = "done";
            break;
        default:
            // Undoes the doubling of stage 5, so 600 reads are reported as 300 subjects.
            summary =
                std::to_string((total_ > 0 ? std::min(done_, total_) : done_) / 2) + " subjects";
            break;
    }
    const std::string stop = stage_ == 3 ? ExtractionStop() : "";
    err_ << Prefix() << ": " << summary << " in " << Seconds(elapsed)
         << (stop.empty() ? "" : ": " + stop) << "\n";
    err_.flush();
}

}  // namespace cli
