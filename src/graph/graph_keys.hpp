// Isomorphism-invariant keys of graphs, for telling whether two graphs of a
// dataset are copies of one another (the same graph with its nodes renamed).
//
// A graph's key is a hash of its canonical form when one is found: the
// nodes are put in an order that depends on the graph alone (the
// lexicographically least edge list over the leaves of an individualisation
// and refinement search), so two graphs get the same form exactly when they
// are isomorphic. The search is exact for every graph; its cost is the
// number of nodes of its tree, bounded by search_budget (and, for graphs
// of more than 2^26 / search_budget nodes, by the 256 MB its stack may
// take). A graph whose search would pass the bound (highly symmetric graphs: lattices, complete
// graphs, strongly regular ones) gets a hash of an invariant instead: the
// refined partition after each node of the first branching cell is singled
// out, as a multiset. Isomorphic graphs always get the same key either way
// (the decision itself depends on the graph alone), so a key can be used to
// keep copies together; two different graphs share a key only when the
// 128-bit hash collides or, without a canonical form, when the invariant
// cannot tell them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "core/records.hpp"

namespace korvale {

struct GraphKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool exact = false;  // a canonical form was found within the budget
    // With exact: order[v] is node v's position in the canonical form
    // (isolated nodes last); empty otherwise.
    std::vector<std::uint64_t> order;
};

// The memory graph_key may take beside its input, with m bars.
Bytes graph_key_bytes(std::size_t n, std::size_t m, std::size_t search_budget);

// The key of the simple graph on n nodes with these edges (checked: ids in
// 0..n-1, no loops); parallel edges count once. The search polls for
// interrupts.
GraphKey graph_key(std::size_t n, std::span<const Edge> edges, std::size_t search_budget);
GraphKey graph_key(std::size_t n, std::span<const Edge> edges, std::size_t search_budget, InterruptPoll& poll);

// The keys of graphs stacked one after the other: graph g has the nodes
// node_ptr[g]..node_ptr[g+1]-1 and the edges edge_ptr[g]..edge_ptr[g+1]-1
// of `pairs` (two ids per edge, local to the graph). Throws InputError for
// offsets that do not delimit the arrays, or a bad edge (named by graph).
struct StackedKeys {
    std::vector<std::uint64_t> keys;  // high and low word of each graph's key
    std::vector<std::uint8_t> exact;
};
StackedKeys stacked_graph_keys(std::span<const std::int64_t> node_ptr, std::span<const std::int64_t> edge_ptr,
                               std::span<const std::int64_t> pairs, std::size_t search_budget);

}  // namespace korvale
