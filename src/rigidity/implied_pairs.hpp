// Every implied pair of nodes (a pair whose distance the bars fix) that a
// partition of the nodes into known rigid groups does not already account
// for, found by testing candidate pairs under a random motion.
//
// A group is a set of pairwise implied nodes (a rigid piece found earlier);
// pairs inside one group are known and skipped. Of the rest, only pairs
// that can be implied generically are tested:
// - both ends in one connected component (components move apart freely);
// - both ends in the d-core: what is left after removing, again and again,
//   every node with fewer than d distinct neighbours among those left. A
//   node removed with fewer than d neighbours left can move perpendicular to
//   those bars while every node left stays still (the nodes removed before
//   it follow in reverse order of removal, each with fewer than d bars to
//   nodes already placed: d unknowns, fewer equations), which stretches its
//   pair with every node left at its turn but its neighbours. Of a pair
//   with an end outside the core, the end removed first sees the other
//   left, so the pair is implied only if it is a bar.
// Bars are implied and listed without a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "core/records.hpp"
#include "rigidity/pair_test.hpp"

namespace korvale {

struct ImpliedAdjacency {
    // Node x's implied partners outside its group: nodes[start[x] .. start[x+1]), ascending.
    std::vector<std::size_t> start;
    std::vector<std::uint32_t> nodes;

    std::span<const std::uint32_t> at(std::size_t x) const noexcept {
        return {nodes.data() + start[x], nodes.data() + start[x + 1]};
    }
};

inline constexpr std::uint32_t no_group = static_cast<std::uint32_t>(-1);

// group holds one id per node (no_group: a node alone). Node ids in edges
// must lie in 0..n-1. Costs one test of d products per candidate pair; the
// pair list is checked against the memory available as it grows.
ImpliedAdjacency implied_pairs(std::size_t n, std::span<const Edge> edges, const PairTest& test,
                               const std::vector<std::uint32_t>& group, InterruptPoll& poll);

// What the pass holds for n nodes, m edges and d dimensions before the
// pairs it finds.
Bytes implied_pairs_bytes(std::size_t n, std::size_t m, std::size_t d);

}  // namespace korvale
