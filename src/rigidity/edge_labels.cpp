/*
 * Checks the framework's shape and the memory budget, then calls label_edge_list with the largest
 * possible rank as the tracker's capacity and returns its labels and rank together with that
 * capacity.
 */
#include "rigidity/edge_labels.hpp"

#include <algorithm>
#include <string>

#include "core/failure.hpp"
#include "core/memory.hpp"
#include "rigidity/labelling.hpp"
#include "rigidity/max_independent_edges.hpp"

namespace korvale {

EdgeLabels label_edges(const CoordinateMatrix& coords, const EdgeList& edges, double tol) {
    const std::size_t n = coords.rows, d = coords.cols;
    if (d < 1) throw InputError("coords must have at least one column");
    const auto max_rank = max_independent_edges(n, d);
    // An empty result means n * d is too large, so it is rejected before any size is computed from
    // it.
    if (!max_rank) throw InputError("n * d is too large: " + std::to_string(n) + " * " + std::to_string(d));
    require_memory(edge_label_bytes(n, d, edges.size()));

    LabelledEdges labelled = label_edge_list(coords, edges, *max_rank, tol);
    return {std::move(labelled.labels), labelled.rank, *max_rank};
}

Bytes edge_label_bytes(std::size_t n, std::size_t d, std::size_t m) {
    // The basis holds at most min(m, max_rank) rows of n d doubles, and
    // grows by doubling (see basis_bytes).
    const Bytes ncols = Bytes(n) * d;
    // If n * d is too large, the cap falls back to Bytes::most, so rows is just m.
    const std::size_t rows = std::min<std::uint64_t>(m, max_independent_edges(n, d).value_or(Bytes::most));
    // Example: n = 3, d = 2, m = 10 gives max_rank 3, so rows = 3, ncols = 6 and (3 + 4) * 6 * 16
    // = 672 bytes.
    const Bytes basis = (Bytes(rows) + 4) * ncols * (2 * sizeof(double));
    return basis + Bytes(m);
}

}  // namespace korvale
