// Node numberings that keep neighbours close in memory. A search over a
// graph of a million nodes whose neighbours are numbered at random misses
// the cache at nearly every step; numbered breadth-first, a node's
// neighbours mostly sit near it and near each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/records.hpp"

namespace korvale {

// Below this many nodes a search's per-node state stays in cache whatever
// the names.
constexpr std::size_t renumbering_least_nodes = std::size_t{1} << 16;

// Whether a renumbering can pay: more than renumbering_least_nodes nodes,
// and fewer than half the edges join nodes less than `window` apart
// (lattices and meshes in their natural order have nearly all of them so).
bool scattered_numbering(std::size_t n, std::span<const Edge> edges, std::size_t window = 4096);

// New names 0..n-1 in breadth-first order, from node 0 and then from each
// node not yet named, in id order.
std::vector<std::uint32_t> breadth_first_names(std::size_t n, std::span<const Edge> edges);

// The edges in the same order, their ends renamed.
EdgeList renamed_edges(std::span<const Edge> edges, const std::vector<std::uint32_t>& name);

}  // namespace korvale
