#include "correlation/correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "resultfiles/resultfile.h"
#include "screen/terminal.h"
#include "screenui/screenui.h"
#include "settings/settings.h"
#include "stageui/console.h"
#include "tests/support/stagerun.h"
#include "tests/support/testenv.h"

namespace {

using core::Matrix;
using core::Vector;
using testsupport::ReadFile;
using testsupport::WriteFile;

class CorrelationStageTest : public testsupport::TempDirTest {
  protected:
    // hsekeep.dat names T with an empty path, so every file lies in the working directory.
    void UseData(const std::string& rawData) {
        WriteFile("hsekeep.dat", "T\r\n\r\nP\r\n");
        WriteFile("T.dat", rawData);
    }
    void RunStage() { testsupport::RunStageAsTheMenuDoes(correlation::CorrelationStage, ui); }
    static Matrix ReadMatrix(const std::string& name) {
        Matrix m;
        resultfiles::ReadMatrixFile(name, m, nullptr, nullptr);
        return m;
    }
    static Vector ReadVector(const std::string& name) {
        Vector v;
        resultfiles::ReadVectorFile(name, v, nullptr);
        return v;
    }
    screenui::ScreenUi ui;
    Matrix workMatrix;
};

// HEIGHT and B are equal, C = 10 - 2 HEIGHT, E is 1, 2, 3 and D is constant with a variance that
// the raw moments leave slightly negative (3 x 0.1).
constexpr const char* kFiveVariables =
    "3 5\r\n"
    "height b c d e\r\n"
    "s1 2.385 2.385 5.23 0.1 1\r\n"
    "s2 1.7 1.7 6.6 0.1 2\r\n"
    "s3 3.14159 3.14159 3.71682 0.1 3\r\n";

TEST_F(CorrelationStageTest, IdenticalAndNegativeLinearVariables) {
    UseData(kFiveVariables);
    RunStage();
    const Matrix r = ReadMatrix("T.cor");
    EXPECT_NEAR(r(1, 2), 1.0, 1e-10);
    EXPECT_NEAR(r(1, 3), -1.0, 1e-10);
    EXPECT_NEAR(r(2, 3), -1.0, 1e-10);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(r(i, i), 1.0) << i;
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(r(i, j), r(j, i)) << i << "," << j;
    }
    // The full-precision matrix the file was written from is symmetric with a unit diagonal.
    core::LabelList labels;
    Vector means, sigmas;
    correlation::ComputeCorrelations(settings::LoadSettings(), ui, workMatrix, labels, means,
                                     sigmas);
    EXPECT_EQ(workMatrix(1, 3), workMatrix(3, 1));
    EXPECT_EQ(workMatrix(5, 5), 1.0);
}

TEST_F(CorrelationStageTest, PopulationStandardDeviationAndMeans) {
    UseData(kFiveVariables);
    RunStage();
    const std::string sig = ReadFile("T.sig");
    const std::string mns = ReadFile("T.mns");
    // E is 1, 2, 3: sqrt(2/3), not the sample value 1.
    EXPECT_EQ(sig.substr(sig.size() - 20), " 8.1649658093E-01 \r\n");
    EXPECT_EQ(mns.substr(mns.size() - 38), " 1.0000000000E-01  2.0000000000E+00 \r\n");
    // Labels as read: upper-case.
    EXPECT_EQ(sig.substr(0, 22), "1 5\r\nHEIGHT B C D E \r\n");
    EXPECT_EQ(ReadFile("T.cor").substr(0, 22), "5 5\r\nHEIGHT B C D E \r\n");
}

// Whatever remainder rounding leaves in the raw moments, a variable whose values are all equal
// has sigma 0, correlations 0 and a unit diagonal; no NaN or raw sum is left in the matrix.
TEST_F(CorrelationStageTest, ConstantVariable) {
    struct Case {
        const char* value;
        int subjects;
    };
    const Case cases[] = {
        {"0.1", 3},      // variance rounds slightly below 0
        {"123.456", 5},  // variance rounds slightly above 0
        {"5", 3},        // variance exactly 0
    };
    const char* varying[] = {"1.5", "-2.25", "7.125", "0.3", "4"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string data = std::to_string(c.subjects) + " 3\r\nX K Y\r\n";
        for (int s = 0; s < c.subjects; ++s) {
            data += std::string("S ") + varying[s] + " " + c.value + " " + varying[4 - s] + "\r\n";
        }
        UseData(data);
        RunStage();
        const Vector sigmas = ReadVector("T.sig");
        const Matrix r = ReadMatrix("T.cor");
        EXPECT_EQ(sigmas(2), 0.0);
        EXPECT_GT(sigmas(1), 0.0);
        EXPECT_EQ(r(1, 2), 0.0);
        EXPECT_EQ(r(2, 1), 0.0);
        EXPECT_EQ(r(2, 3), 0.0);
        EXPECT_EQ(r(3, 2), 0.0);
        EXPECT_EQ(r(2, 2), 1.0);
        EXPECT_NE(r(1, 3), 0.0);
    }
}

TEST_F(CorrelationStageTest, SingleSubject) {
    UseData("1 3\r\nX Y Z\r\nS1 2.5 -1 7\r\n");
    RunStage();
    EXPECT_EQ(ReadFile("T.mns"),
              "1 3\r\nX Y Z \r\n 2.5000000000E+00 -1.0000000000E+00  7.0000000000E+00 \r\n");
    EXPECT_EQ(ReadFile("T.sig"),
              "1 3\r\nX Y Z \r\n 0.0000000000E+00  0.0000000000E+00  0.0000000000E+00 \r\n");
    EXPECT_EQ(ReadFile("T.cor"),
              "3 3\r\nX Y Z \r\n"
              "X  1.0000000000E+00  0.0000000000E+00  0.0000000000E+00 \r\n"
              "Y  0.0000000000E+00  1.0000000000E+00  0.0000000000E+00 \r\n"
              "Z  0.0000000000E+00  0.0000000000E+00  1.0000000000E+00 \r\n");
}

// On the console the stage writes the very same files and draws nothing: its steps are lines.
TEST_F(CorrelationStageTest, OnTheConsoleTheSameFilesAndOneLinePerStep) {
    UseData(kFiveVariables);
    RunStage();
    const std::string cor = ReadFile("T.cor"), mns = ReadFile("T.mns"), sig = ReadFile("T.sig");
    testsupport::UseKeys("");
    std::ostringstream lines;
    stageui::ConsoleUi console(lines, {});
    testsupport::RunStageAsTheMenuDoes(correlation::CorrelationStage, console);
    EXPECT_EQ(ReadFile("T.cor"), cor);
    EXPECT_EQ(ReadFile("T.mns"), mns);
    EXPECT_EQ(ReadFile("T.sig"), sig);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(testsupport::Row(row), "") << row;
    EXPECT_EQ(lines.str(),
              "< CORRELATION ANALYSIS >\nStarting Calculations\nReading Subjects\n"
              "Read 3 subjects\nComputing Means and Sigmas\nCalculations Complete\n"
              "Writing Matrix To Disk\n");
}

TEST_F(CorrelationStageTest, WindowAtTheEnd) {
    UseData(kFiveVariables);
    RunStage();
    testsupport::ExpectGolden("correlation/stage_end", testsupport::DumpScreen());
}

// Counts that became invalid after the file was chosen: the box of option 1 resets the file
// name, and nothing is written, so the files of an earlier run stay as they were.
TEST_F(CorrelationStageTest, RefusesInvalidCountsBeforeWriting) {
    std::string tooMany = "1 101\r\n";
    for (int i = 1; i <= 101; ++i) tooMany += "V" + std::to_string(i) + " ";
    tooMany += "\r\nS";
    for (int i = 1; i <= 101; ++i) tooMany += " 1";
    tooMany += "\r\n";
    const std::string files[] = {"0 2\r\nA B\r\n", "2 0\r\n\r\nS1\r\nS2\r\n", tooMany};
    for (const std::string& data : files) {
        SCOPED_TRACE(data.substr(0, 6));
        UseData(data);
        WriteFile("T.cor", "earlier run");
        testsupport::UseKeys("\r");
        RunStage();
        EXPECT_EQ(ReadFile("T.cor"), "earlier run");
        EXPECT_FALSE(resultfiles::FileExists("T.mns"));
        EXPECT_FALSE(resultfiles::FileExists("T.sig"));
        EXPECT_EQ(settings::LoadSettings().fileName, "");
    }
}

// Means of 1E+100 and more fit no value field. The correlations could be written, but the
// stage refuses before it replaces any file, so .cor never stands beside the .mns and .sig of
// an earlier run.
TEST_F(CorrelationStageTest, AValueTooLargeForTheFieldReplacesNoFile) {
    UseData("2 2\r\nA B\r\nS1 1e120 1\r\nS2 3e120 2\r\n");
    for (const char* name : {"T.cor", "T.mns", "T.sig"}) WriteFile(name, "earlier run");
    EXPECT_EQ(testsupport::FatalErrorNumber([&] { RunStage(); }), core::kFloatingPointOverflow);
    for (const char* name : {"T.cor", "T.mns", "T.sig"}) EXPECT_EQ(ReadFile(name), "earlier run");
}

// The results are defined by raw moments summed subject by subject from 1 upward; any other
// order of additions shows in the last bits. Eleven subjects with large means relative to their
// spread make such a difference likely.
TEST_F(CorrelationStageTest, ResultsFollowTheRawMomentFormulasExactly) {
    constexpr int kSubjects = 11;
    constexpr int kCount = 5;
    double x[kSubjects][kCount];
    std::string data = "11 5\r\nA B C D E\r\n";
    unsigned state = 2024;
    for (int s = 0; s < kSubjects; ++s) {
        data += "S";
        for (int i = 0; i < kCount; ++i) {
            state = state * 1103515245u + 12345u;
            const int thousandths = static_cast<int>((state >> 8) % 100000) + 1000000 * (i + 1);
            char value[24];
            std::snprintf(value, sizeof value, " %d.%03d", thousandths / 1000, thousandths % 1000);
            data += value;
            x[s][i] = std::strtod(value, nullptr);
        }
        data += "\r\n";
    }
    UseData(data);
    core::LabelList labels;
    Vector means;
    Vector sigmas;
    ASSERT_EQ(correlation::ComputeCorrelations(settings::LoadSettings(), ui, workMatrix, labels,
                                               means, sigmas),
              kCount);

    double mean[kCount];
    double sigma[kCount];
    double products[kCount][kCount];
    for (int i = 0; i < kCount; ++i) {
        double sum = 0;
        for (int s = 0; s < kSubjects; ++s) sum += x[s][i];
        mean[i] = sum / kSubjects;
        for (int j = 0; j < kCount; ++j) {
            products[i][j] = 0;
            for (int s = 0; s < kSubjects; ++s) products[i][j] += x[s][i] * x[s][j];
        }
        sigma[i] = std::sqrt(products[i][i] / kSubjects - mean[i] * mean[i]);
    }
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(means(i + 1), mean[i]) << i;
        EXPECT_EQ(sigmas(i + 1), sigma[i]) << i;
        for (int j = 0; j < kCount; ++j) {
            const double r =
                i == j ? 1.0
                       : (products[i][j] / kSubjects - mean[i] * mean[j]) / (sigma[i] * sigma[j]);
            EXPECT_EQ(workMatrix(i + 1, j + 1), r) << i << "," << j;
        }
    }
}

// A terminal on which the user has pressed Ctrl-C: its first poll ends the run.
class BreakingBackend : public screen::Backend {
  public:
    bool KeyWaiting() override { return false; }
    int ReadKey() override { core::RaiseFatal(core::kUserBreak); }
    void Delay(int) override {}
    void Poll() override { core::RaiseFatal(core::kUserBreak); }
    void Present(const screen::ScreenCells&, bool, int, int) override {}
    std::uint8_t StartupAttribute() override { return 0x07; }
    void EnterDisplayMode() override {}
    void LeaveDisplayMode() override {}
};

TEST_F(CorrelationStageTest, UserBreakWhileReadingKeepsEarlierResults) {
    std::string data = "500 2\r\nA B\r\n";
    for (int s = 1; s <= 500; ++s) data += "S " + std::to_string(s) + " 1.5\r\n";
    UseData(data);
    WriteFile("T.cor", "earlier run");
    screen::UseBackend(std::make_unique<BreakingBackend>());
    try {
        RunStage();
        FAIL() << "the break was not noticed";
    } catch (const core::FatalError& e) {
        EXPECT_EQ(e.number, core::kUserBreak);
    }
    EXPECT_EQ(ReadFile("T.cor"), "earlier run");
    EXPECT_FALSE(resultfiles::FileExists("T.mns"));
    // Stopped while reading: the subject counter never reached the last record.
    EXPECT_NE(testsupport::Row(15).find("Reading Subject #"), std::string::npos);
    EXPECT_EQ(testsupport::Row(15).find("500"), std::string::npos);
}

}  // namespace
