// Breadth-first renaming, and the pebble game's answers under any names:
// graphs numbered at random are played renamed, and nothing per edge may
// change.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "graph/node_order.hpp"
#include "models/graph_models.hpp"
#include "pebble/kl_pebble_game.hpp"
#include "random/engine.hpp"

using namespace korvale;

namespace {

// The same graph, node x named name[x].
EdgeList permuted(const EdgeList& edges, std::size_t n, std::uint64_t seed) {
    std::vector<std::uint32_t> name(n);
    std::iota(name.begin(), name.end(), 0u);
    Engine engine(seed);
    for (std::size_t i = n; i > 1; --i) std::swap(name[i - 1], name[engine.below(i)]);
    return renamed_edges(edges, name);
}

void expect_same_game(const KLGameResult& a, const KLGameResult& b) {
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.rank, b.rank);
    EXPECT_EQ(a.components, b.components);
    EXPECT_EQ(a.n_components, b.n_components);
    EXPECT_EQ(a.largest_component, b.largest_component);
    EXPECT_EQ(a.overconstrained, b.overconstrained);
}

}  // namespace

TEST(NodeOrder, BreadthFirstNamesArePermutationsGivenAlongTheSearch) {
    // Two components and an isolated node: 0-3-1, 2 alone, 4-5.
    const EdgeList edges = {{0, 3}, {3, 1}, {4, 5}};
    const std::vector<std::uint32_t> name = breadth_first_names(6, edges);
    EXPECT_EQ(name, (std::vector<std::uint32_t>{0, 2, 3, 1, 4, 5}));
    Engine engine(3);
    const EdgeList random = erdos_renyi(5000, 3.0, engine);
    std::vector<std::uint32_t> names = breadth_first_names(5000, random);
    std::sort(names.begin(), names.end());
    for (std::uint32_t x = 0; x < 5000; ++x) ASSERT_EQ(names[x], x);
}

TEST(NodeOrder, OnlyLargeGraphsNumberedFarApartAreScattered) {
    Engine engine(5);
    const EdgeList small = erdos_renyi(renumbering_least_nodes, 3.0, engine);
    EXPECT_FALSE(scattered_numbering(renumbering_least_nodes, small));
    const std::size_t n = renumbering_least_nodes + 1000;
    const EdgeList random = erdos_renyi(n, 3.0, engine);
    EXPECT_TRUE(scattered_numbering(n, random));
    const GraphSample lattice = triangular_lattice(272, 1.0, false, engine);  // 73,984 nodes
    EXPECT_FALSE(scattered_numbering(272 * 272, lattice.edges));
    EXPECT_TRUE(scattered_numbering(272 * 272, permuted(lattice.edges, 272 * 272, 9)));
}

// Small graphs under random names: the game's answers are the graph's, not
// the names'.
TEST(NodeOrder, TheGameAnswersTheSameUnderAnyNames) {
    Engine engine(7);
    for (int round = 0; round < 20; ++round) {
        const std::size_t n = 20 + engine.below(200);
        const EdgeList edges = erdos_renyi(n, 2.0 + engine.uniform() * 4.0, engine);
        for (const auto& [k, l] : {std::pair{2u, 3u}, std::pair{3u, 3u}, std::pair{1u, 1u}, std::pair{2u, 0u}}) {
            const EdgeList renamed = permuted(edges, n, round + 100);
            expect_same_game(kl_pebble_game(n, edges, k, l), kl_pebble_game(n, renamed, k, l));
            const PercolationResult a = kl_percolation(n, edges, k, l), b = kl_percolation(n, renamed, k, l);
            EXPECT_EQ(a.labels, b.labels);
            EXPECT_EQ(a.rank, b.rank);
            EXPECT_EQ(a.largest_component, b.largest_component);
        }
    }
}

// A lattice past the size where renaming starts: in its own order it is
// played as given, shuffled it is renamed breadth-first; every answer per
// edge agrees, bonds diluted near the rigidity threshold and in a random
// order.
TEST(NodeOrder, ARenamedLatticeAnswersAsTheLatticeInItsOwnOrder) {
    Engine engine(11);
    const std::size_t side = 272, n = side * side;
    GraphSample lattice = triangular_lattice(side, 0.66, false, engine);
    const EdgeList shuffled = permuted(lattice.edges, n, 12);
    ASSERT_TRUE(scattered_numbering(n, shuffled));
    ASSERT_FALSE(scattered_numbering(n, lattice.edges));
    expect_same_game(kl_pebble_game(n, lattice.edges, 2, 3), kl_pebble_game(n, shuffled, 2, 3));
    const PercolationResult a = kl_percolation(n, lattice.edges, 2, 3), b = kl_percolation(n, shuffled, 2, 3);
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.rank, b.rank);
    EXPECT_EQ(a.largest_component, b.largest_component);
}
