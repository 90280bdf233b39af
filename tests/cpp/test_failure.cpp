// Reals in refusal messages as Python's repr shows them.
#include <gtest/gtest.h>

#include "core/failure.hpp"

using namespace korvale;

TEST(Failure, RealsReadAsPythonShowsThem) {
    EXPECT_EQ(float_repr(-0.0001), "-0.0001");
    EXPECT_EQ(float_repr(1e-5), "1e-05");
    EXPECT_EQ(float_repr(1e16), "1e+16");
    EXPECT_EQ(float_repr(123456.0), "123456.0");
    EXPECT_EQ(float_repr(1.0000000000000002), "1.0000000000000002");
    // A long value first leaves digits where the next one's exponent ends:
    // the exponent is read within what was written, not past it.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(float_repr(1.2345678901234568e-300), "1.2345678901234568e-300");
        EXPECT_EQ(float_repr(-0.0001), "-0.0001");
        EXPECT_EQ(float_repr(0.00012345678901234567), "0.00012345678901234567");
    }
}
