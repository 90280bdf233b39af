// Double centring of squared distances.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reconstruct/double_center.hpp"

using namespace korvale;

TEST(DoubleCenter, Examples) {
    EXPECT_EQ(double_center(Matrix(0, 0)).data.size(), 0u);

    Matrix one(1, 1);
    one(0, 0) = 3.0;
    const Matrix g1 = double_center(one);
    EXPECT_EQ(g1(0, 0), 0.0);
    // -1/2 times the zero sum of the squared entry (9 - 9 - 9 + 9) gives negative zero, which the
    // equality check alone cannot tell from +0.
    EXPECT_TRUE(std::signbit(g1(0, 0)));

    Matrix skew(2, 2);
    skew(0, 1) = 1.0;
    const Matrix g2 = double_center(skew);
    // Row means stand in for column means too: the squared row means are 0.5 and 0 and the grand
    // mean is 0.25, so (0, 0) = -1/2(0 - 0.5 - 0.5 + 0.25) = 0.375.
    EXPECT_EQ(g2.data, (std::vector<double>{0.375, -0.375, 0.125, -0.125}));

    Matrix tri(3, 3);
    tri(0, 1) = tri(1, 0) = tri(0, 2) = tri(2, 0) = 1.0;
    tri(1, 2) = tri(2, 1) = std::sqrt(2.0);
    const Matrix g3 = double_center(tri);
    EXPECT_NEAR(g3(0, 0), 2.0 / 9, 1e-15);
    EXPECT_NEAR(g3(1, 1), 5.0 / 9, 1e-15);
    EXPECT_NEAR(g3(1, 2), -4.0 / 9, 1e-15);
    EXPECT_NEAR(g3(0, 2), -1.0 / 9, 1e-15);
}
