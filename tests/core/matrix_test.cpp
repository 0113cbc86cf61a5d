// The checked accessors of Matrix and Vector end the run as a range check error for any index
// outside 1..100, inline as they are; the unchecked views are the same cells.
#include "core/matrix.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <utility>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using core::Matrix;
using core::Vector;
using testsupport::FatalErrorNumber;

// The nearest values beyond each bound, and the two extremes of int, where arithmetic on the index
// before the check, such as INT_MIN - 1, would overflow.
constexpr int kOutside[] = {0, -1, 101, 102, INT_MIN, INT_MAX};

TEST(MatrixAccess, EveryIndexOutsideItsRangeIsARangeCheckError) {
    // One entry for each checked way in: row and column, writing and reading, and Row. as_const
    // picks the const overloads, and the other index stays valid so that only the tested one can
    // raise the error.
    const std::function<void(Matrix&, int)> accesses[] = {
        [](Matrix& m, int index) { m(index, 1) = 1.0; },
        [](Matrix& m, int index) { m(100, index) = 1.0; },
        [](Matrix& m, int index) { (void)std::as_const(m)(index, 100); },
        [](Matrix& m, int index) { (void)std::as_const(m)(1, index); },
        [](Matrix& m, int index) { (void)m.Row(index); },
        [](Matrix& m, int index) { (void)std::as_const(m).Row(index); },
    };
    for (std::size_t a = 0; a < std::size(accesses); ++a) {
        for (const int index : kOutside) {
            Matrix m;
            EXPECT_EQ(FatalErrorNumber([&] { accesses[a](m, index); }), core::kRangeCheckError)
                << "access " << a << ", index " << index;
        }
    }
    for (const int index : kOutside) {
        Vector v;
        EXPECT_EQ(FatalErrorNumber([&] { v(index) = 1.0; }), core::kRangeCheckError) << index;
        EXPECT_EQ(FatalErrorNumber([&] { (void)std::as_const(v)(index); }), core::kRangeCheckError)
            << index;
    }
}

TEST(MatrixAccess, TheViewsAreTheCheckedCells) {
    Matrix m;
    // Each cell gets its own value, for example 2003.385 in row 2, column 3, so a swapped or
    // shifted index shows up.
    for (int i = 1; i <= core::MaxVariables; ++i)
        for (int j = 1; j <= core::MaxVariables; ++j) m(i, j) = i * 1000.0 + j + 0.385;
    const int corners[] = {1, 2, 99, 100};
    for (const int i : corners) {
        // The views count from 0 while the accessors count from 1, hence j - 1.
        const Matrix::ConstRowView row = std::as_const(m).Row(i);
        for (const int j : corners) EXPECT_EQ(row[j - 1], m(i, j)) << i << ", " << j;
        // Entry 99 is column 100, the last of the row; the checked accessor must see the write.
        m.Row(i)[99] = -2.5;
        EXPECT_EQ(m(i, 100), -2.5);
        EXPECT_EQ(m(i, 99), i * 1000.0 + 99.385);  // the write stayed in its row
    }

    Vector v;
    for (int k = 1; k <= core::MaxVariables; ++k) v(k) = k + 0.5;
    for (const int k : corners) EXPECT_EQ(std::as_const(v).Entries()[k - 1], v(k)) << k;
    // Entry 0 is v(1), and its neighbour v(2) must keep 2 + 0.5.
    v.Entries()[0] = 7.25;
    EXPECT_EQ(v(1), 7.25);
    EXPECT_EQ(v(2), 2.5);
}

}  // namespace
