/*
 * Reports a running stage as plain text lines on a stream and answers its question about factor
 * conditions from values given at construction. ReadingSubject stores its number without printing,
 * and Show prints the total once the means begin.
 */
#include "stageui/console.h"

#include <string>

#include "core/numbers.h"

namespace stageui {

ConsoleUi::ConsoleUi(std::ostream& out, FactorConditions conditions)
    : out_(out), conditions_(conditions) {}

void ConsoleUi::Line(std::string_view text) {
    out_ << text << '\n';
    // Flushed per line so that progress shows at once on a buffered stream.
    out_.flush();
}

void ConsoleUi::Show(Step step) {
    switch (step) {
        case Step::ReadingSubjects:
            // A pass that reads no subject thus reports 0, not the previous pass's count.
            subjectsRead_ = 0;
            Line("Reading Subjects");
            return;
        case Step::ComputingMeans:
            // One line for the whole pass instead of the screen's running counter.
            Line("Read " + std::to_string(subjectsRead_) + " subjects");
            break;
        default:
            break;
    }
    Line(StepText(step));
}

void ConsoleUi::ReadingSubject(std::int64_t subject) {
    subjectsRead_ = subject;
}

FactorConditions ConsoleUi::AskFactorConditions(int variableCount) {
    FactorConditions answer = conditions_;
    // With 12 variables, 0 and 15 both become 12, while 5 stays. conditions_ itself is unchanged,
    // so each call starts afresh.
    if (answer.factorCount <= 0 || answer.factorCount > variableCount) {
        answer.factorCount = variableCount;
    }
    // Written as a negation so that NaN, which fails every comparison, also gets the default.
    if (!(answer.minEigenvalue > 0)) answer.minEigenvalue = FactorConditions{}.minEigenvalue;
    Line("Number of Factors : " + std::to_string(answer.factorCount));
    Line("Minimum Eigenvalue: " + core::FormatFixed(answer.minEigenvalue, 3));
    return answer;
}

void ConsoleUi::ExtractionComplete(core::Real trace, core::Real extracted, int factorCount) {
    Line("Trace = " + core::FormatFixed(trace, 3));
    Line(core::FormatFixed(extracted, 2) + "% of the total trace was extracted by " +
         std::to_string(factorCount) + (factorCount > 1 ? " roots." : " root."));
}

void ConsoleUi::Tell(Refusal refusal) {
    const RefusalLines lines = RefusalText(refusal);
    Line(std::string(lines.first) + ": " + std::string(lines.second));
}

void ConsoleUi::RootTried(int root, core::Real eigenvalue) {
    Line("Eigenvalue " + std::to_string(root) + " = " + core::FormatFixed(eigenvalue, 4));
}

void ConsoleUi::RotationStarted() {
    Line("Starting Rotation");
}

void ConsoleUi::RotationComplete() {
    Line("Rotation Complete");
}

}  // namespace stageui
