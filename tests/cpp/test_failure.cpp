// Internal failures' guards and messages, and reals in refusal messages as
// Python's repr shows them.
#include <gtest/gtest.h>

#include "core/failure.hpp"
#include "core/records.hpp"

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

TEST(Failure, CapacityOverflowIsAnInternalFailure) {
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 4;
    EXPECT_EQ(checked_capacity(1000, 8), 1000u);
    try {
        checked_capacity(huge, 8);
        FAIL() << "no failure";
    } catch (const InternalFailure& e) {
        EXPECT_STREQ(e.what(), "capacity overflow");
    }
    EXPECT_THROW(checked_capacity(std::size_t{1} << 32, std::size_t{1} << 32, 8), InternalFailure);
    EXPECT_THROW(Matrix(std::size_t{1} << 40, std::size_t{1} << 40), InternalFailure);
}

TEST(Failure, IndexOutOfBoundsMessage) {
    std::vector<int> v(3);
    try {
        index_out_of_bounds(v.size(), 7);
        FAIL() << "no failure";
    } catch (const InternalFailure& e) {
        EXPECT_STREQ(e.what(), "index out of bounds: the len is 3 but the index is 7");
    }
}
