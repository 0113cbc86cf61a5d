/*
 * Checks the text face of the analysis stages, ConsoleUi, by collecting its output in a string
 * stream. Progress calls become plain lines, the factor conditions come from the constructor
 * instead of a dialog, and refusals pass through stageui::Refused and SaveAndTell, which change
 * hsekeep.dat and write a message. The expected strings fix the wording, the line order and the
 * number of decimals.
 */
#include "stageui/console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using stageui::ConsoleUi;
using stageui::FactorConditions;
using stageui::Refusal;
using stageui::Step;

class ConsoleUiTest : public testsupport::TempDirTest {
  protected:
    // Shared by the ConsoleUi objects of a test, so it must be emptied before a check that expects
    // the text of the latest calls alone.
    std::ostringstream out;
};

TEST_F(ConsoleUiTest, OneLinePerStepAndTheSubjectCountOnce) {
    ConsoleUi ui(out, {});
    ui.Show(Step::CorrelationWindow);
    ui.Show(Step::StartingCalculations);
    ui.Show(Step::ReadingSubjects);
    // The 300 calls yield a single line, which appears before the heading of the next step.
    // PairRotated likewise adds no line, and 0.84554 is shown with four decimals as 0.8455.
    for (int s = 1; s <= 300; ++s) ui.ReadingSubject(s);
    ui.Show(Step::ComputingMeans);
    ui.RootTried(2, 0.84554);
    ui.RotationStarted();
    ui.PairRotated(0.5);
    ui.RotationComplete();
    EXPECT_EQ(out.str(),
              "< CORRELATION ANALYSIS >\n"
              "Starting Calculations\n"
              "Reading Subjects\n"
              "Read 300 subjects\n"
              "Computing Means and Sigmas\n"
              "Eigenvalue 2 = 0.8455\n"
              "Starting Rotation\n"
              "Rotation Complete\n");
    EXPECT_EQ(ui.SubjectsRead(), 300);
}

// The caller's conditions stand in for the dialog, kept within what the dialog accepts.
TEST_F(ConsoleUiTest, FactorConditionsComeFromTheCaller) {
    struct Case {
        FactorConditions given;
        int variableCount;
        int factorCount;
        double minEigenvalue;
    };
    // With 5 variables a count of 3 is kept, while 0 and 9 both become 5. A minimum eigenvalue of
    // 0.0 is replaced by 1.0, but 0.5 stands.
    for (const Case& c : {Case{{3, 0.5}, 5, 3, 0.5}, Case{{0, 1.0}, 5, 5, 1.0},
                          Case{{9, 1.0}, 5, 5, 1.0}, Case{{2, 0.0}, 5, 2, 1.0}}) {
        ConsoleUi ui(out, c.given);
        const FactorConditions answer = ui.AskFactorConditions(c.variableCount);
        EXPECT_EQ(answer.factorCount, c.factorCount);
        EXPECT_EQ(answer.minEigenvalue, c.minEigenvalue);
    }
    ConsoleUi ui(out, {2, 0.25});
    // The loop above has already written its conditions to the same stream.
    out.str("");
    ui.AskFactorConditions(4);
    ui.ExtractionComplete(3.0, 87.0, 2);
    EXPECT_EQ(out.str(),
              "Number of Factors : 2\nMinimum Eigenvalue: 0.250\n"
              "Trace = 3.000\n87.00% of the total trace was extracted by 2 roots.\n");
}

// The settings are repaired as on the screen, saved before the line is written.
TEST_F(ConsoleUiTest, RefusalsRepairTheSettings) {
    struct Case {
        Refusal refusal;
        std::string settingsAfter;
        std::string line;
    };
    const std::string settings = "SURVEY\r\nC:\\DATA\\\r\nI\r\n";
    for (const Case& c :
         {Case{Refusal::SingularMatrix, "SURVEY\r\nC:\\DATA\\\r\nP\r\n",
               "THE CORRELATION MATRIX IS SINGULAR: ANALYSIS RESET TO PRINCIPAL COMPONENTS\n"},
          Case{Refusal::NoSubjects, "\r\nC:\\DATA\\\r\nI\r\n",
               "NO SUBJECTS IN RAW DATA FILE: FILE NAME RESET TO NULL\n"},
          Case{Refusal::RequiredFilesMissing, settings,
               "REQUIRED FILES NOT FOUND: YOU MUST RUN THE ANALYSES IN ORDER\n"}}) {
        // Written anew for each case, because the case before may have saved repaired settings
        // over it.
        testsupport::WriteFile("hsekeep.dat", settings);
        out.str("");
        ConsoleUi ui(out, {});
        stageui::SaveAndTell(ui, stageui::Refused(settings::LoadSettings(), c.refusal));
        EXPECT_EQ(testsupport::ReadFile("hsekeep.dat"), c.settingsAfter);
        EXPECT_EQ(out.str(), c.line);
    }
}

}  // namespace
