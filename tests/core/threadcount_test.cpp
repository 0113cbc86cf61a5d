// The thread count of the long passes: KORVANT_THREADS when it is a positive number, within a
// bound that keeps a mistyped count from costing the memory of thousands of threads; otherwise
// the processors.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/threadpool.h"

namespace {

int ThreadCountWith(const char* setting) {
    ::setenv("KORVANT_THREADS", setting, 1);
    const int count = core::ThreadCount();
    ::unsetenv("KORVANT_THREADS");
    return count;
}

TEST(ThreadCount, TakesThePositiveCountsItIsGivenWithinItsBound) {
    ::unsetenv("KORVANT_THREADS");
    const int processors = core::ThreadCount();
    ASSERT_GE(processors, 1);
    const int most = std::max(256, processors);
    struct Case {
        const char* setting;
        int expected;
    };
    const Case cases[] = {
        {"1", 1},
        {"7", 7},
        {"256", 256},
        {"100000", most},
        {"2147483647", most},
        {"99999999999", processors},  // beyond an int: not a count
        {"0", processors},
        {"-4", processors},
        {"4x", processors},
        {"", processors},
        {" 4", processors},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string("KORVANT_THREADS=") + test.setting);
        EXPECT_EQ(ThreadCountWith(test.setting), test.expected);
    }
}

}  // namespace
