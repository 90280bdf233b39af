/*
 * Builds a batch of simulated graphs, one record per graph: each graph's coordinates come from a
 * generator seeded with seed + k, every candidate pair is labelled by label_all_pairs, and the
 * record keeps the labels, the accepted edges, the pairwise distances, the final rank and whether
 * that rank reached the maximum. The arguments are checked and the memory for the whole batch is
 * required before any graph is generated, so a batch too large for memory fails before any work is
 * done.
 */
#include "simulation/training_batch.hpp"

#include <new>

#include "core/memory.hpp"
#include "graph/candidate_edges.hpp"
#include "simulation/coordinate_generator.hpp"
#include "simulation/distances.hpp"
#include "rigidity/labelling.hpp"
#include "rigidity/max_independent_edges.hpp"

namespace korvale {

namespace {

// The tolerance handed to label_all_pairs for every graph in the batch.
constexpr double batch_tol = 1e-9;

}  // namespace

std::size_t batch_bytes(std::uint64_t n_graphs, std::uint64_t n_nodes, std::uint64_t max_rank) {
    // Per graph: the result record, an n by n matrix of doubles, one byte of label per candidate
    // pair, and room for up to max_rank accepted edges together with the caller's copy of each;
    // every size goes through the checked helpers.
    const std::size_t per_graph = checked_sum({
        sizeof(SimulationResult),
        checked_capacity(n_nodes, n_nodes, sizeof(double)) * sizeof(double),  // distances
        edge_count(n_nodes),                                                   // labels
        // accepted edges, and the caller's result list of them
        checked_capacity(max_rank, sizeof(Edge) + result_edge_bytes) * (sizeof(Edge) + result_edge_bytes),
    });
    return checked_capacity(n_graphs, per_graph, 1);
}

std::vector<SimulationResult> generate_batch(std::uint64_t n_graphs, std::uint64_t n_nodes, std::uint64_t d,
                                             std::uint64_t seed) {
    std::vector<SimulationResult> batch;
    // Zero graphs returns before the checks, so a bad node count or dimension goes unreported when
    // nothing is asked for.
    if (n_graphs == 0) return batch;
    if (n_nodes == 0) internal_failure("Node list must not be empty");
    if (d != 2 && d != 3) internal_failure("Only d=2 and d=3 are supported");

    const auto max_rank = max_independent_edges(n_nodes, d);
    // An empty result from max_independent_edges means the maximum rank could not be computed
    // within range.
    if (!max_rank) internal_failure("capacity overflow");
    // Refuse up front what cannot fit, rather than be killed part-way
    // through filling memory.
    require_memory(checked_sum({batch_bytes(n_graphs, n_nodes, *max_rank), labelling_bytes(n_nodes, d)}));

    // Reserving the full count keeps emplace_back from reallocating the records partway through
    // the batch.
    batch.reserve(n_graphs);
    InterruptPoll poll;
    for (std::uint64_t k = 0; k < n_graphs; ++k) {
        // Graph k depends only on seed + k, so with seed 10, graph 3 is drawn from seed 13
        // whatever the batch size.
        CoordinateGenerator generator(seed + k);  // wraps modulo 2^64
        const CoordinateMatrix coords = generator.generate_coordinates(n_nodes, d);
        LabelledEdges labelled = label_all_pairs(coords, *max_rank, batch_tol, poll);
        SimulationResult& record = batch.emplace_back();
        record.labels = std::move(labelled.labels);
        record.accepted_edges = std::move(labelled.accepted);
        record.distance_matrix = pairwise_distances(coords);
        record.n_nodes = n_nodes;
        record.d = d;
        record.final_rank = labelled.rank;
        record.max_rank = *max_rank;
        // The graph counts as rigid only when its labelled rank reaches the maximum for n_nodes
        // and d.
        record.is_rigid = labelled.rank == *max_rank;
        // Reports about n squared units of work after each graph, as an estimate for the distance
        // matrix.
        poll(n_nodes * n_nodes);
    }
    return batch;
}

}  // namespace korvale
