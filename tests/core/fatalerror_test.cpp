#include "core/fatalerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

#include "resultfiles/resultfile.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::FatalErrorNumber;

TEST(FatalErrors, MapsTheMachineFailuresOntoErrorNumbers) {
    using core::ErrorNumberForErrno;
    using core::IoDirection;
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
    EXPECT_EQ(FatalErrorNumber([] { core::CheckFinite(-HUGE_VAL); }), 205);
    EXPECT_EQ(FatalErrorNumber([] { core::CheckFinite(std::nan("")); }), 207);
    EXPECT_EQ(FatalErrorNumber([] { core::CheckFinite(1e308); }), 0);
}

TEST(FatalErrors, IndicesOutsideTheirRangeAreRangeCheckErrors) {
    EXPECT_EQ(FatalErrorNumber([] {
                  resultfiles::Matrix m;
                  m(0, 1) = 1.0;
              }),
              201);
    EXPECT_EQ(FatalErrorNumber([] {
                  resultfiles::Matrix m;
                  m(100, 101) = 1.0;
              }),
              201);
    EXPECT_EQ(FatalErrorNumber([] {
                  const resultfiles::Vector v;
                  (void)v(101);
              }),
              201);
    EXPECT_EQ(FatalErrorNumber([] {
                  resultfiles::LabelList list = resultfiles::NewLabelList(3);
                  (void)resultfiles::GetLabel(4, list);
              }),
              201);
    resultfiles::Matrix m;
    m(100, 100) = 2.5;
    EXPECT_EQ(m(100, 100), 2.5);
}

TEST(LabelLists, KeepTheFirstTenCharacters) {
    resultfiles::LabelList list = resultfiles::NewLabelList(2);
    resultfiles::SetLabel(1, list, "PARTICIPANT1");
    resultfiles::SetLabel(2, list, "FACTOR100");
    EXPECT_EQ(resultfiles::GetLabel(1, list), "PARTICIPAN");
    EXPECT_EQ(resultfiles::GetLabel(2, list), "FACTOR100");
    resultfiles::FreeLabelList(2, list);
    EXPECT_TRUE(list.entries.empty());
}

}  // namespace
