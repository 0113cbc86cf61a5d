/*
 * Pins how a failure becomes an error number and how that number becomes the text a user reads.
 * The first tests go from a cause to a number: an errno with its direction, a non-finite value, or
 * an index out of range. The later ones go from a number to its heading and words, then to the
 * full description with file and operation. FatalErrorNumber runs a callable and gives the number
 * it raised, with 0 standing for no error. The last test covers how InFile adds a file and
 * operation to an error passing through it.
 */
#include "core/fatalerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "resultfiles/resultfile.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::FatalErrorNumber;

TEST(FatalErrors, MapsTheMachineFailuresOntoErrorNumbers) {
    using core::ErrorNumberForErrno;
    using core::IoDirection;
    // The direction matters only for EIO and EINVAL, which give 100 when reading and 160 when
    // writing; every other row expects the same number both ways.
    const struct {
        int errnoValue;
        int reading;
        int writing;
    } cases[] = {
        {ENOENT, 2, 2},     {ENOTDIR, 3, 3},   {EMFILE, 4, 4},    {ENFILE, 4, 4},
        {EACCES, 5, 5},     {EPERM, 5, 5},     {EISDIR, 5, 5},    {ENOSPC, 101, 101},
        {EDQUOT, 101, 101}, {EFBIG, 101, 101}, {EROFS, 150, 150}, {EIO, 100, 160},
        {EINVAL, 100, 160},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::ErrorNumberForErrno(c.errnoValue, core::IoDirection::Reading), c.reading)
            << c.errnoValue;
        EXPECT_EQ(core::ErrorNumberForErrno(c.errnoValue, core::IoDirection::Writing), c.writing)
            << c.errnoValue;
    }
}

TEST(FatalErrors, NonFiniteValuesAreOverflowOrInvalidOperation) {
    // HUGE_VAL is infinity, so a negative overflow counts as 205 too, while NaN is 207. The value
    // 1e308 is still below the largest double, about 1.8e308, and must pass.
    EXPECT_EQ(FatalErrorNumber([] { core::CheckFinite(-HUGE_VAL); }), 205);
    EXPECT_EQ(FatalErrorNumber([] { core::CheckFinite(std::nan("")); }), 207);
    EXPECT_EQ(FatalErrorNumber([] { core::CheckFinite(1e308); }), 0);
}

TEST(FatalErrors, IndicesOutsideTheirRangeAreRangeCheckErrors) {
    // Each access breaks one bound only: here row 0 with a valid column, next column 101 with the
    // valid row 100.
    EXPECT_EQ(FatalErrorNumber([] {
                  core::Matrix m;
                  m(0, 1) = 1.0;
              }),
              201);
    EXPECT_EQ(FatalErrorNumber([] {
                  core::Matrix m;
                  m(100, 101) = 1.0;
              }),
              201);
    // The const vector selects the const accessor, so reads are checked as well as writes.
    EXPECT_EQ(FatalErrorNumber([] {
                  const core::Vector v;
                  (void)v(101);
              }),
              201);
    // A list made for 3 labels ends at 3, so label 4 is already outside it.
    EXPECT_EQ(FatalErrorNumber([] {
                  core::LabelList list = core::NewLabelList(3);
                  (void)core::GetLabel(4, list);
              }),
              201);
    // Both bounds are inclusive: the last cell, 100 by 100, can be written and read back.
    core::Matrix m;
    m(100, 100) = 2.5;
    EXPECT_EQ(m(100, 100), 2.5);
}

TEST(LabelLists, KeepTheFirstTenCharacters) {
    core::LabelList list = core::NewLabelList(2);
    // The 12 characters of PARTICIPANT1 are cut to 10, so labels that differ only after the tenth
    // become equal. FACTOR100 has 9 and stays whole.
    core::SetLabel(1, list, "PARTICIPANT1");
    core::SetLabel(2, list, "FACTOR100");
    EXPECT_EQ(core::GetLabel(1, list), "PARTICIPAN");
    EXPECT_EQ(core::GetLabel(2, list), "FACTOR100");
}

TEST(FatalErrors, HeadingsAndWordsByNumber) {
    // The heading depends on the range of the number, hence the pairs at its edges: 99 and 100,
    // 149 and 150, 199 and 200. A number without words of its own, such as 7, still gets the
    // heading of its range.
    const struct {
        int number;
        const char* heading;
        const char* message;
    } cases[] = {
        {2, "DOS IO ERROR", "FILE NOT FOUND"},
        {7, "DOS IO ERROR", "UNKNOWN RUNTIME ERROR"},
        {99, "DOS IO ERROR", "UNKNOWN RUNTIME ERROR"},
        {100, "FILE IO ERROR", "DISK READ ERROR"},
        {149, "FILE IO ERROR", "UNKNOWN RUNTIME ERROR"},
        {150, "DOS CRITICAL ERROR", "DISK IS WRITE-PROTECTED"},
        {199, "DOS CRITICAL ERROR", "UNKNOWN RUNTIME ERROR"},
        {200, "FATAL RUNTIME ERROR", "DIVISION BY ZERO"},
        {207, "FATAL RUNTIME ERROR", "INVALID FLOATING POINT OPERATION"},
        {255, "FATAL RUNTIME ERROR", "USER BREAK INTERRUPTION"},
        {256 + 106, "FILE IO ERROR", "INVALID NUMERIC FORMAT"},  // only the low 8 bits count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_STREQ(core::ErrorHeading(c.number), c.heading);
        EXPECT_STREQ(core::ErrorWords(c.number), c.message);
    }
}

TEST(FatalErrors, DescriptionNamesTheFileAndWhatFailed) {
    // An empty file drops the leading name. An empty operation reads as "failed", or as
    // "interrupted" for 255. The escape byte in the last file name must come out as the four
    // visible characters \x1b, so that a name cannot send control sequences to a terminal.
    const struct {
        core::FatalError error;
        const char* description;
    } cases[] = {
        {{100, "C:\\HS9.cor", "ends early"},
         "C:\\HS9.cor: ends early (error 100: DISK READ ERROR)"},
        {{2, "C:\\HS9.dat", ""}, "C:\\HS9.dat: failed (error 2: FILE NOT FOUND)"},
        {{205, "", "a value overflowed"},
         "a value overflowed (error 205: FLOATING POINT OVERFLOW)"},
        {core::FatalError{255}, "interrupted (error 255: USER BREAK INTERRUPTION)"},
        {core::FatalError{201}, "failed (error 201: RANGE CHECK ERROR)"},
        {{106, "C:\\A\x1b[2J.cor", "malformed number"},
         "C:\\A\\x1b[2J.cor: malformed number (error 106: INVALID NUMERIC FORMAT)"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::DescribeFailure(c.error), c.description);
}

TEST(FatalErrors, InFileNamesOnlyAnErrorThatNamesNoFile) {
    // Runs the work inside InFile and joins file and operation into one string, so a single
    // comparison covers both; "none" means that nothing was thrown.
    const auto caught = [](auto work) {
        try {
            core::InFile("C:\\OUTER.cor", "reading", work);
        } catch (const core::FatalError& error) {
            return error.file + "|" + error.operation;
        }
        return std::string("none");
    };
    // The error carries neither file nor operation, so both come from InFile.
    EXPECT_EQ(caught([] { core::RaiseFatal(106); }), "C:\\OUTER.cor|reading");
    // With an operation of its own but no file, the error gains only the file.
    EXPECT_EQ(caught([] { core::RaiseFatal(106, "", "malformed number"); }),
              "C:\\OUTER.cor|malformed number");
    // An error that already names a file passes unchanged, so the innermost file is the one
    // reported.
    EXPECT_EQ(caught([] { core::RaiseFatal(160, "C:\\INNER.uev", "cannot write"); }),
              "C:\\INNER.uev|cannot write");
    EXPECT_EQ(caught([] {}), "none");
}

}  // namespace
