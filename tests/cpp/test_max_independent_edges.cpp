// The largest number of independent bars: n d - d(d+1)/2, a simplex below d + 1 nodes.
#include <gtest/gtest.h>

#include <cstdint>

#include "rigidity/max_independent_edges.hpp"

using namespace korvale;

// Each call returns an optional: 3 nodes in the plane give 2·3 - 3 = 3, and 10 nodes in space give
// 30 - 6 = 24.
TEST(MaxRank, FormulaAndSimplex) {
    EXPECT_EQ(max_independent_edges(3, 2), 3u);
    EXPECT_EQ(max_independent_edges(10, 3), 24u);
    EXPECT_EQ(max_independent_edges(5, 4), 10u);
    EXPECT_EQ(max_independent_edges(0, 0), 0u);
    // With fewer than d + 1 nodes the count is that of a complete graph, n(n-1)/2: one node gives
    // 0, two give 1.
    EXPECT_EQ(max_independent_edges(1, 2), 0u);
    EXPECT_EQ(max_independent_edges(2, 3), 1u);
    EXPECT_EQ(max_independent_edges(0, 3), 0u);
    // Here n d = 2^64 overflows, yet n d - 3 = UINT64_MAX - 2 fits; the two results past 64 bits
    // give no value.
    EXPECT_EQ(max_independent_edges(std::uint64_t{1} << 63, 2), UINT64_MAX - 2);
    EXPECT_FALSE(max_independent_edges(UINT64_MAX, 2).has_value());
    EXPECT_FALSE(max_independent_edges(std::uint64_t{1} << 33, UINT64_MAX).has_value());
}
