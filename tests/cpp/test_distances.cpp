// Pairwise distances: exact values, symmetry, non-finite input, bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "simulation/distances.hpp"
#include "test_support.hpp"

using namespace korvale;

TEST(PairwiseDistances, ExactValuesSymmetryAndNonFinite) {
    const DistanceMatrix dist = pairwise_distances(make_coords({{0, 0}, {3, 4}, {6, 8}, {3, 4}}));
    // Row-major 4 by 4: nodes 1 and 3 coincide, so their distance is 0, and node 2 lies 10 from
    // node 0.
    EXPECT_EQ(dist.data, (std::vector<double>{0, 5, 10, 5, 5, 0, 5, 0, 10, 5, 0, 5, 5, 0, 5, 0}));

    const double inf = std::numeric_limits<double>::infinity();
    const DistanceMatrix bad = pairwise_distances(make_coords({{0, 0}, {inf, 1}, {2, 2}}));
    // Even a node's distance to itself is NaN once one of its coordinates is infinite.
    EXPECT_TRUE(std::isnan(bad(1, 1)));  // inf - inf
    EXPECT_TRUE(std::isinf(bad(0, 1)));
    // Pairs without the infinite node are unaffected.
    EXPECT_EQ(bad(0, 2), std::sqrt(8.0));
}

// Each entry has the bits of its own order's computation: mirrored only
// when that cannot differ, never across NaN payloads.

TEST(PairwiseDistances, EveryEntryHasTheBitsOfItsOwnOrder) {
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const auto direct = [](const std::vector<double>& a, const std::vector<double>& b) {
        // Volatile forces each difference and each partial sum to be rounded in this order, from a
        // towards b, giving the reference bits for that one direction.
        volatile double s = 0.0;
        for (std::size_t c = 0; c < a.size(); ++c) {
            volatile double t = a[c] - b[c];
            s = s + t * t;
        }
        return std::sqrt(static_cast<double>(s));
    };
    // NaN inputs with distinct payloads, placed in nodes 0 and 1 every fourth round, so that
    // entries (0, 1) and (1, 0) may carry different bits.
    const double payload_a = std::bit_cast<double>(0x7ff8000000000123ull);
    const double payload_b = std::bit_cast<double>(0xfff8000000000456ull);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1e150, 1e150);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<double>> coords(2 + rng() % 9);
        // Large first coordinates and tiny second ones, or a negative zero every third round, test
        // rounding at both ends of the range.
        for (auto& c : coords) c = {u(rng), round % 3 == 0 ? -0.0 : u(rng) * 1e-300};
        if (round % 4 == 1) coords[0][0] = payload_a, coords[1][0] = payload_b;
        if (round % 4 == 2) coords[1][1] = std::numeric_limits<double>::infinity();
        const DistanceMatrix dist = pairwise_distances(make_coords(coords));
        for (std::size_t a = 0; a < coords.size(); ++a)
            for (std::size_t b = 0; b < coords.size(); ++b)
                ASSERT_EQ(bits(dist(a, b)), bits(direct(coords[a], coords[b]))) << round << " " << a << " " << b;
    }
}
