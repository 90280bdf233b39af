#pragma once

#include <cstdint>

#include "core/records.hpp"
#include "boundary/ref.hpp"
#include "lib/results.hpp"

namespace korvale::py {

// The key strings of the result dictionary, made once for all the
// dictionaries of one call (a batch builds a thousand of them under the
// interpreter lock). For a batch also a dictionary of those keys in their
// order, each result a copy of it with its values put in: a copy takes the
// key table whole, where inserting eight keys into an empty dictionary
// grows it once.
struct ResultKeys {
    Ref labels, accepted_edges, distance_matrix, final_rank, max_rank, is_rigid, n_nodes, d;
    Ref layout;  // null unless made for many dictionaries
    explicit ResultKeys(bool many = false);
};

// The eight-key dictionary of one labelled framework, shared by simulate and
// every graph of a training batch. The labels and the distance matrix become
// NumPy array data without copying; "is_rigid" is final_rank == max_rank.
Ref result_to_dict(const ResultKeys& keys, PairTuples& tuples, std::uint64_t n_nodes, std::uint64_t d,
                   const EdgeList& accepted_edges, Labels&& labels, DistanceMatrix&& distance_matrix,
                   std::uint64_t final_rank, std::uint64_t max_rank);

}  // namespace korvale::py
