// The Jacobi eigen-decomposition: documented cases, and agreement to the bit
// with the literal full-scan reference on random symmetric matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "reconstruct/double_center.hpp"
#include "reconstruct/jacobi_eigen.hpp"
#include "reference/literal_jacobi.hpp"

using namespace korvale;

namespace {

// Builds an n×n matrix from n rows given as lists; each row must have n entries.
Matrix square(std::initializer_list<std::initializer_list<double>> rows) {
    Matrix m(rows.size(), rows.size());
    std::size_t i = 0;
    for (const auto& r : rows) {
        std::size_t j = 0;
        for (double v : r) m(i, j++) = v;
        ++i;
    }
    return m;
}

// Compares bytes, so NaN results (whose == is always false) and the sign of zero must match too.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(JacobiEigen, DiagonalInputIsOnlySorted) {
    const EigenDecomposition e = jacobi_eigen(square({{1, 0, 0}, {0, 3, 0}, {0, 0, 2}}));
    EXPECT_EQ(e.rotations, 0u);
    // A diagonal input gets no rotation, and its values come back in descending order. Vectors are
    // columns in row-major data, so column 0 is (0, 1, 0), the unit vector of 3.
    EXPECT_EQ(e.values, (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(e.vectors.data, (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
}

TEST(JacobiEigen, EqualDiagonalUsesTheFixedAngle) {
    const EigenDecomposition e = jacobi_eigen(square({{2, 1}, {1, 2}}));
    EXPECT_EQ(e.rotations, 1u);
    // Equal diagonal entries take the angle π/4 directly. Its sine and cosine differ in the last
    // bit, and the expected vectors pin which goes where.
    const double c = std::cos(0.7853981633974483), s = std::sin(0.7853981633974483);
    EXPECT_NEAR(e.values[0], 3.0, 1e-15);
    EXPECT_NEAR(e.values[1], 1.0, 1e-15);
    EXPECT_EQ(e.vectors(0, 0), s);
    EXPECT_EQ(e.vectors(1, 0), c);
    EXPECT_EQ(e.vectors(0, 1), c);
    EXPECT_EQ(e.vectors(1, 1), -s);
    EXPECT_EQ(s, 0.7071067811865475);
    EXPECT_EQ(c, 0.7071067811865476);
}

TEST(JacobiEigen, EqualValuesKeepAscendingIndex) {
    const EigenDecomposition e = jacobi_eigen(square({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    // The two 1s keep their input order: column 0 is the unit vector of index 1, and column 1 that
    // of index 2.
    EXPECT_EQ(e.values, (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(e.vectors.data, (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
}

TEST(JacobiEigen, OffDiagonalPair) {
    const EigenDecomposition e = jacobi_eigen(square({{0, 1}, {1, 0}}));
    EXPECT_EQ(e.rotations, 1u);
    EXPECT_NEAR(e.values[0], 1.0, 1e-15);
    EXPECT_NEAR(e.values[1], -1.0, 1e-15);
}

TEST(JacobiEigen, RightTriangleGramMatrix) {
    Matrix dist(3, 3);
    dist(0, 1) = dist(1, 0) = dist(0, 2) = dist(2, 0) = 1.0;
    dist(1, 2) = dist(2, 1) = std::sqrt(2.0);
    // The Gram matrix of the right triangle, with 2/9, 5/9 and 5/9 on its diagonal (trace 4/3),
    // has eigenvalues 1, 1/3 and 0.
    const EigenDecomposition e = jacobi_eigen(double_center(dist));
    EXPECT_EQ(e.rotations, 2u);
    EXPECT_NEAR(e.values[0], 1.0, 1e-15);
    EXPECT_NEAR(e.values[1], 0.3333333333333333, 1e-15);
    EXPECT_NEAR(e.values[2], 0.0, 1e-15);
}

TEST(JacobiEigen, RotationLimitIsHonoured) {
    std::mt19937_64 rng(40);
    std::uniform_real_distribution<double> u(-1, 1);
    Matrix a(40, 40);
    for (std::size_t i = 0; i < 40; ++i)
        for (std::size_t j = i; j < 40; ++j) a(i, j) = a(j, i) = u(rng);
    // With a cap of 500 the run stops at exactly 500 rotations and must match the reference cut at
    // the same point.
    const EigenDecomposition capped = jacobi_eigen(a, 500);
    EXPECT_EQ(capped.rotations, 500u);
    const reference::Eigen literal = reference::jacobi(a, 500);
    EXPECT_TRUE(same_bits(capped.values, literal.values));
    EXPECT_TRUE(same_bits(capped.vectors.data, literal.vectors.data));
    // Run to convergence it needs far more, and far fewer than the safety limit.
    const EigenDecomposition full = jacobi_eigen(a);
    EXPECT_GT(full.rotations, 500u);
    EXPECT_LT(full.rotations, safety_rotation_limit(40) / 8);
    EXPECT_EQ(safety_rotation_limit(3), 500u);
}

TEST(JacobiEigen, InfiniteEntriesTurnToNanAndTheSearchPassesThem) {
    for (int variant = 0; variant < 2; ++variant) {
        Matrix a(6, 6);
        for (std::size_t i = 0; i < 6; ++i)
            for (std::size_t j = 0; j < 6; ++j) a(i, j) = 1.0 / (1.0 + static_cast<double>(i + j));
        if (variant == 0) a(1, 4) = a(4, 1) = std::numeric_limits<double>::infinity();
        if (variant == 1) a(2, 2) = -std::numeric_limits<double>::infinity();
        const EigenDecomposition e = jacobi_eigen(a);
        // The run must end within 50 rotations, and the reference called with limit 0 must
        // reproduce its count and bits.
        EXPECT_LT(e.rotations, 50u);
        const reference::Eigen literal = reference::jacobi(a, 0);
        EXPECT_EQ(e.rotations, literal.rotations);
        EXPECT_TRUE(same_bits(e.values, literal.values));
        EXPECT_TRUE(same_bits(e.vectors.data, literal.vectors.data));
    }
}

namespace {

// The kinds of test input: uniform in (-1, 1), half-steps from -1 to 1 for ties, one NaN pair, a
// Gram matrix, entries scaled by 1e-11, and an unsymmetric matrix.
enum class Fill { uniform, ties, nan_entries, gram, tiny, non_symmetric };

Matrix random_matrix(std::mt19937_64& rng, std::size_t n, Fill fill) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> few(-2, 2);
    Matrix a(n, n);
    if (fill == Fill::gram) {
        // Gram inputs come from double-centring the distances of n random points in the plane.
        Matrix dist(n, n);
        std::vector<double> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = u(rng), y[i] = u(rng);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) dist(i, j) = std::hypot(x[i] - x[j], y[i] - y[j]);
        return double_center(dist);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i; j < n; ++j) {
            double v = fill == Fill::ties ? few(rng) * 0.5 : u(rng);
            if (fill == Fill::tiny) v *= 1e-11;
            a(i, j) = a(j, i) = v;
            // Unsymmetric inputs redraw the lower entry. On the diagonal (j == i) the redraw
            // replaces the diagonal value.
            if (fill == Fill::non_symmetric) a(j, i) = u(rng);
        }
    }
    if (fill == Fill::nan_entries) {
        // i and j are drawn separately, so the NaN may land on the diagonal.
        const std::size_t i = rng() % n, j = rng() % n;
        a(i, j) = a(j, i) = std::numeric_limits<double>::quiet_NaN();
    }
    return a;
}

// The same rotations as the literal reference: count, values and vectors.
void expect_reference_bits(const Matrix& a, std::uint64_t limit, int round) {
    // An ASSERT inside a helper returns only from the helper, so the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    const EigenDecomposition got = jacobi_eigen(a, limit);
    const reference::Eigen want = reference::jacobi(a, limit);
    ASSERT_EQ(got.rotations, want.rotations) << "round " << round;
    ASSERT_TRUE(same_bits(got.values, want.values)) << "round " << round;
    ASSERT_TRUE(same_bits(got.vectors.data, want.vectors.data)) << "round " << round;
}

}  // namespace

TEST(JacobiEigen, MatchesLiteralReferenceBitForBit) {
    std::mt19937_64 rng(7);
    const Fill fills[] = {Fill::uniform, Fill::ties, Fill::nan_entries, Fill::gram, Fill::tiny, Fill::non_symmetric};
    for (int round = 0; round < 90; ++round) {
        const Fill fill = fills[round % 6];
        // Sizes run from 1 to 24, and the rounds cycle through all six fills.
        const std::size_t n = 1 + rng() % 24;
        const Matrix a = random_matrix(rng, n, fill);
        // Capped runs end mid-way, where the pivot choice matters most.
        const std::uint64_t limit = round % 3 == 0 ? 1 + rng() % 60 : safety_rotation_limit(n);
        ASSERT_NO_FATAL_FAILURE(expect_reference_bits(a, limit, round));
    }
}

// Past 64 rows the pivot search keeps its rows in blocks of 16 and more, the
// last one partly filled: ties between blocks, and stale rows whose bound
// equals a fresh row's value, must still resolve to the first entry in
// row-major order.
TEST(JacobiEigen, MatchesLiteralReferenceAcrossRowBlocks) {
    std::mt19937_64 rng(11);
    const Fill fills[] = {Fill::ties, Fill::non_symmetric, Fill::gram, Fill::nan_entries};
    const std::size_t sizes[] = {65, 90, 129};
    for (int round = 0; round < 8; ++round) {
        const Fill fill = fills[round % 4];
        const std::size_t n = sizes[round % 3];
        const Matrix a = random_matrix(rng, n, fill);
        // Even rounds cap at 2000 to 3999 rotations; odd ones run to the safety limit.
        const std::uint64_t limit = round % 2 == 0 ? 2000 + rng() % 2000 : safety_rotation_limit(n);
        ASSERT_NO_FATAL_FAILURE(expect_reference_bits(a, limit, round));
    }
}
