#include "dataset/graph_batch.hpp"

#include <algorithm>
#include <cmath>

#include "core/failure.hpp"
#include "core/interrupt.hpp"
#include "graph/incidence.hpp"
#include "models/graph_models.hpp"
#include "pebble/kl_pebble_game.hpp"
#include "rigidity/edge_labels.hpp"
#include "rigidity/global_rigidity.hpp"
#include "rigidity/point_elimination.hpp"
#include "rigidity/rigid_clusters.hpp"
#include "rigidity/max_independent_edges.hpp"

namespace korvale {

namespace {

void check_request(const BatchRequest& q) {
    const std::size_t dim = q.options.dim;
    if (q.model == nullptr) internal_failure("a batch request without a model");
    if (dim != 2 && dim != 3) throw InputError("dim must be 2 or 3, got " + std::to_string(dim));
    if (q.model->plane_only && dim != 2)
        throw InputError("the " + std::string(q.model->name) + " model is a plane model (dim 2)");
    if (q.nodes_high < q.nodes_low) throw InputError("the node range is empty");
}

}  // namespace

BatchEstimate estimate_batch(const BatchRequest& q) {
    check_request(q);
    const std::size_t n = q.nodes_high + q.model->spare_nodes, dim = q.options.dim;
    const double nodes = static_cast<double>(n);
    double edges = q.model->expected_edges(nodes, q.parameter_high, q.options);
    edges = std::fmin(edges * 1.1 + 64.0, 0.5 * nodes * (nodes - 1.0) + 64.0);
    const auto m = static_cast<std::size_t>(std::fmin(edges, 1e18));
    BatchEstimate out;
    // Drawing: the coordinates, the edge list, and the set of pairs a model
    // keeps while it draws. Labelling: in the plane the pebble
    // game, then the incidence and search of the 3-connectivity test; in
    // space the exact rank with a random stress: at most r basis rows of
    // n d entries and each accepted row's reduction factors (at most r^2 / 2
    // of 16 bytes), and the cluster search.
    const Bytes drawing =
        Bytes(n) * (dim * sizeof(double)) + Bytes(m) * (sizeof(Edge) + q.model->pair_bytes);
    Bytes labelling;
    if (dim == 2) {
        labelling = kl_game_bytes(n, m, 2) + Bytes(m) * (2 * sizeof(Incidence::Item)) + Bytes(n) * 16;
    } else {
        const std::size_t r = std::min<std::size_t>(m, max_independent_edges(n, dim).value_or(Bytes::most));
        labelling = global_rigidity_bytes(n, m, dim, GlobalRoute::stress) + rigid_clusters_bytes(n, m, dim) +
                    Bytes(r) * r * 8 + Bytes(r) * n * (dim * sizeof(std::uint64_t));
    }
    if (q.numeric) labelling += edge_label_bytes(n, dim, m);
    out.working = drawing + labelling;
    // Stacked: coordinates; per edge its two int32 ids, two or three flags
    // and its cluster id; per graph its offsets and figures.
    out.per_graph = Bytes(n) * (dim * sizeof(double)) +
                    Bytes(m) * (2 * sizeof(std::int32_t) + 3 + sizeof(std::int32_t)) + 64;
    return out;
}

GraphBatch sample_graphs(const BatchRequest& q, std::uint64_t seed, std::uint64_t first, std::uint64_t count) {
    const BatchEstimate estimate = estimate_batch(q);  // checks the request too
    const std::size_t dim = q.options.dim;
    // The stacked arrays grow by doubling: up to twice what they hold.
    require_memory(estimate.working + estimate.per_graph * count * 2);
    GraphBatch out;
    out.node_ptr.assign(1, 0);
    out.edge_ptr.assign(1, 0);
    InterruptPoll poll;
    for (std::uint64_t k = first; k < first + count; ++k) {
        Engine engine = Engine::stream(seed, k);
        const std::size_t drawn = q.nodes_low + engine.below(q.nodes_high - q.nodes_low + 1);
        const double parameter = q.parameter_low + (q.parameter_high - q.parameter_low) * engine.uniform();
        GraphSample g = q.model->draw(drawn, parameter, q.options, engine);
        const std::size_t n = g.coords.rows;
        const std::size_t m = g.edges.size();

        out.parameter.push_back(parameter);
        out.node_ptr.push_back(out.node_ptr.back() + static_cast<std::int64_t>(n));
        out.edge_ptr.push_back(out.edge_ptr.back() + static_cast<std::int64_t>(m));
        out.coords.insert(out.coords.end(), g.coords.data.begin(), g.coords.data.end());
        for (const Edge& e : g.edges) {
            out.edges.push_back(static_cast<std::int32_t>(e.i));
            out.edges.push_back(static_cast<std::int32_t>(e.j));
        }
        if (dim == 2) {
            KLGameResult r = kl_pebble_game(n, g.edges, 2, 3);
            out.globally_rigid.push_back(plane_globally_rigid(n, g.edges, r));
            out.independent.insert(out.independent.end(), r.labels.begin(), r.labels.end());
            out.overconstrained.insert(out.overconstrained.end(), r.overconstrained.begin(), r.overconstrained.end());
            out.component.insert(out.component.end(), r.components.begin(), r.components.end());
            out.rank.push_back(static_cast<std::int64_t>(r.rank));
            out.max_rank.push_back(static_cast<std::int64_t>(r.max_rank));
            out.rigid.push_back(r.rank == r.max_rank);
            out.largest_component.push_back(static_cast<std::int64_t>(r.largest_component));
        } else {
            // One exact elimination: the labels, the ranks, a random stress
            // (non-zero exactly on the edges in a circuit, with the
            // probability of the bound; its stress matrix decides global
            // rigidity) and a random motion, which gives the clusters.
            // The point is global_rigidity's for the drawn seed.
            Engine point_engine = Engine::stream(engine.next(), 0);
            PointElimination elimination(n, g.edges, 3, point_engine, true, poll);
            GlobalRigidityResult r = global_rigidity_by_stress(n, g.edges, 3, elimination, poll);
            const RigidClusters clusters = rigid_clusters(n, g.edges, 3, elimination.point(), elimination.motion(m, poll), poll);
            out.component.insert(out.component.end(), clusters.edge_cluster.begin(), clusters.edge_cluster.end());
            out.largest_component.push_back(static_cast<std::int64_t>(clusters.largest));
            out.independent.insert(out.independent.end(), r.labels.begin(), r.labels.end());
            out.overconstrained.insert(out.overconstrained.end(), r.overconstrained.begin(), r.overconstrained.end());
            out.rank.push_back(static_cast<std::int64_t>(r.rank));
            out.max_rank.push_back(static_cast<std::int64_t>(*max_independent_edges(n, 3)));
            out.rigid.push_back(r.is_rigid);
            out.globally_rigid.push_back(r.is_globally_rigid);
        }
        if (q.numeric) {
            EdgeLabels r = label_edges(g.coords, g.edges, 1e-9);
            out.numeric.insert(out.numeric.end(), r.labels.begin(), r.labels.end());
        }
        poll(64 * (n + m));
    }
    return out;
}

}  // namespace korvale
