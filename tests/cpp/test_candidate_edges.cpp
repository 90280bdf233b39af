// The candidate bars of complete graphs: their count, order and prefixes.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/failure.hpp"
#include "graph/candidate_edges.hpp"
#include "test_support.hpp"

using namespace korvale;

TEST(EdgeCount, SmallAndOverflowing) {
    // The count is n(n-1)/2: 5 nodes give 10 pairs and 100001 give 5000050000; 2^40 nodes would
    // need about 2^79 pairs, which must throw.
    EXPECT_EQ(edge_count(0), 0u);
    EXPECT_EQ(edge_count(1), 0u);
    EXPECT_EQ(edge_count(5), 10u);
    EXPECT_EQ(edge_count(100001), 5000050000u);
    EXPECT_THROW(edge_count(std::size_t{1} << 40), InternalFailure);
}

TEST(CandidateEdges, SmallCounts) {
    EXPECT_TRUE(candidate_edges(0).empty());
    EXPECT_TRUE(candidate_edges(1).empty());
    EXPECT_EQ(candidate_edges(2), (EdgeList{{0, 1}}));
    EXPECT_EQ(candidate_edges(3), (EdgeList{{0, 1}, {0, 2}, {1, 2}}));
    // Pairs are listed by first node, then by second, with i < j.
    EXPECT_EQ(candidate_edges(4), (EdgeList{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
    const EdgeList five = candidate_edges(5);
    ASSERT_EQ(five.size(), 10u);
    EXPECT_EQ(five.back(), (Edge{3, 4}));
}

TEST(CandidateEdges, WalkedPairsAreTheListInOrder) {
    for (std::size_t n = 0; n < 9; ++n) {
        // AllPairs yields the same pairs in the same order without building the list, and keeps
        // returning false once it is done.
        AllPairs pairs(n);
        EdgeList walked;
        Edge e;
        while (pairs.next(e)) walked.push_back(e);
        EXPECT_EQ(walked, candidate_edges(n)) << n;
        EXPECT_EQ(pairs.size(), walked.size());
        EXPECT_FALSE(pairs.next(e));  // stays exhausted
    }
}

TEST(CandidateEdges, PrefixIsTheEdgesAtTheFirstDNodes) {
    for (std::size_t d : {2u, 3u}) {
        for (std::size_t n = d + 1; n < 12; ++n) {
            const EdgeList edges = candidate_edges(n);
            const std::size_t max_rank = n * d - d * (d + 1) / 2;
            // The first max_rank edges are exactly those whose first node is below d: with d = 2
            // and n = 5, max_rank = 7, which is the 4 edges from node 0 plus the 3 from node 1.
            for (std::size_t k = 0; k < edges.size(); ++k) EXPECT_EQ(k < max_rank, edges[k].i < d);
        }
    }
}
