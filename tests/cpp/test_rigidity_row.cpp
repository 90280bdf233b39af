// Rows of the rigidity matrix.
#include <gtest/gtest.h>

#include <cmath>

#include "core/failure.hpp"
#include "rigidity/rigidity_row.hpp"
#include "test_support.hpp"

using namespace korvale;

TEST(RigidityRow, ExampleWithSignedZero) {
    // Edge 0-2 in the plane: node 0's columns hold p0 - p2 = (0, -2), node 2's columns hold its
    // negation (0, 2), and node 1's columns stay zero.
    const std::vector<double> row = rigidity_row(make_coords({{0, 0}, {1, 0}, {0, 2}}), 0, 2);
    EXPECT_EQ(row, (std::vector<double>{0, -2, 0, 0, 0, 2}));
    EXPECT_FALSE(std::signbit(row[0]));
    EXPECT_TRUE(std::signbit(row[4]));  // -(+0.0)
    EXPECT_FALSE(std::signbit(row[2]));
}

TEST(RigidityRow, CoincidentNodesGiveAZeroRowOfFullWidth) {
    // Nodes 0 and 2 share a position, so every difference is zero, yet the row keeps 4 nodes × 3
    // coordinates = 12 entries.
    const std::vector<double> row = rigidity_row(make_coords({{1, 1, 1}, {4, 5, 6}, {1, 1, 1}, {0, 0, 0}}), 0, 2);
    ASSERT_EQ(row.size(), 12u);
    for (double v : row) EXPECT_EQ(v, 0.0);
}

TEST(RigidityRow, GuardsReportInternalFailures) {
    try {
        // Node 3 does not exist among three nodes.
        rigidity_row(make_coords({{0, 0}, {1, 0}, {0, 2}}), 1, 3);
        FAIL();
    } catch (const InternalFailure& e) {
        EXPECT_STREQ(e.what(), "index out of bounds: the len is 3 but the index is 3");
    }
}
