#include "pebble/kl_pebble_game.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "core/interrupt.hpp"
#include "core/node_marks.hpp"
#include "graph/incidence.hpp"
#include "graph/node_order.hpp"
#include "pebble/kl_pebble_state.hpp"
#include "pebble/rigid_bodies.hpp"

namespace korvale {

void check_sparsity_counts(std::uint64_t k, std::uint64_t l) {
    if (k < 1 || k > 1u << 20) throw InputError("k must be between 1 and 2**20, got " + std::to_string(k));
    if (l >= 2 * k)
        throw InputError("l must satisfy 0 <= l < 2k (got k=" + std::to_string(k) + ", l=" + std::to_string(l) +
                         "); bar-joint rigidity in space is not a pebble-game count: use generic_rank");
}

namespace {

// Per node, beside its k arcs: pebble count, search and closure stamps,
// the search stack and the node lists a search or closure fills (at most n
// entries each), the set stamps, and the bodies' membership, marks and
// scratch lists. Measured at about 95 bytes a node on lattices and random
// graphs; the figure leaves room for bodies that share nodes.
constexpr std::size_t node_state_bytes = 160;

// Counts and sizes checked before any work.
void check_counts(std::size_t n, std::size_t m, std::uint32_t k, std::uint32_t l) {
    check_sparsity_counts(k, l);
    if (n > std::numeric_limits<std::uint32_t>::max() || m > std::numeric_limits<std::uint32_t>::max())
        throw InputError("at most 2**32 - 1 nodes and edges are supported");
}

// The searches cross from node to node at random when neighbours are
// numbered far apart (random graphs, or any list given in shuffled order):
// such a graph is played under breadth-first names, its edges in their
// order. Every result is per edge and none depends on the names. Empty when
// the names are kept.
EdgeList local_numbering(std::size_t n, const EdgeList& edges) {
    if (!scattered_numbering(n, edges)) return {};
    return renamed_edges(edges, breadth_first_names(n, edges));
}

// The renamed edges, and while they are named the names and the search
// queue (beside an incidence the game's own outweighs).
Bytes renumbering_bytes(std::size_t n, std::size_t m) {
    if (n <= renumbering_least_nodes) return 0;
    return Bytes(m) * sizeof(Edge) + Bytes(n) * (2 * sizeof(std::uint32_t));
}

}  // namespace

Bytes kl_game_bytes(std::size_t n, std::size_t m, std::uint32_t k) {
    // Per edge: its label and overconstrained flag, its component id, and
    // its two incidence items.
    const Bytes per_edge = 2 * sizeof(std::uint8_t) + sizeof(std::int64_t) + 2 * sizeof(Incidence::Item);
    return Bytes(m) * per_edge + Bytes(n) * (Bytes(k) * sizeof(KLPebbleGame::Arc) + node_state_bytes) +
           renumbering_bytes(n, m);
}

Bytes kl_percolation_bytes(std::size_t n, std::size_t m, std::uint32_t k) {
    // Per edge: its label, the rank and largest cluster after it, and its
    // two incidence items.
    const Bytes per_edge = sizeof(std::uint8_t) + 2 * sizeof(std::int64_t) + 2 * sizeof(Incidence::Item);
    return Bytes(m) * per_edge + Bytes(n) * (Bytes(k) * sizeof(KLPebbleGame::Arc) + node_state_bytes) +
           renumbering_bytes(n, m);
}

PercolationResult kl_percolation(std::size_t n, const EdgeList& given, std::uint32_t k, std::uint32_t l) {
    check_counts(n, given.size(), k, l);
    require_memory(kl_percolation_bytes(n, given.size(), k));
    const EdgeList renamed = local_numbering(n, given);
    const EdgeList& edges = renamed.empty() ? given : renamed;
    const std::size_t m = edges.size();
    PercolationResult out;
    out.labels.assign(m, 0);
    out.rank.assign(m, 0);
    out.largest_component.assign(m, 0);
    KLPebbleGame game(n, k, l);
    const Incidence incidence(n, edges);  // out.labels marks the accepted edges so far
    // The components found so far, as bodies: an edge inside one is rejected
    // at once, and searches cross them in a step or two.
    RigidBodies components(n, k, l);
    InterruptPoll poll;
    std::int64_t rank = 0;
    std::uint64_t largest = 0;
    for (std::size_t e = 0; e < m; ++e) {
        const std::size_t u = edges[e].i, v = edges[e].j;
        const std::uint64_t before = game.work();
        if (!components.together(u, v) && game.offer_edge(u, v, e)) {
            out.labels[e] = 1;
            ++rank;
            const auto& component = game.tight_closure(u, v, incidence, out.labels, l > 0 ? &components : nullptr);
            if (!component.empty())
                largest = std::max<std::uint64_t>(largest, components.absorb(component, game.basis_edits()));
        }
        out.rank[e] = rank;
        out.largest_component[e] = static_cast<std::int64_t>(largest);
        poll(16 + 4 * (game.work() - before));
    }
    return out;
}

namespace {

// Every edge in order: independent (accepted by the game) or not, and
// overconstrained (in a circuit) or not.
void label_independence(std::size_t n, const EdgeList& edges, KLPebbleGame& game, std::uint32_t k, std::uint32_t l,
                        NodeMarks& in_set, KLGameResult& out, InterruptPoll& poll) {
    // The smallest tight sets of rejected edges, as bodies: every accepted
    // edge inside lies in a circuit, so an edge inside one marks nothing new;
    // the circuits of later edges through them are found with the body's
    // star in place of its edges, all of which are marked already.
    RigidBodies stressed(n, k, l);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const std::size_t u = edges[e].i, v = edges[e].j;
        const std::uint64_t before = game.work();
        if (stressed.together(u, v)) {
            out.overconstrained[e] = 1;
        } else if (game.offer_edge(u, v, e)) {
            out.labels[e] = 1;
            ++out.rank;
        } else {
            // The edge closes a circuit with every accepted edge inside the
            // smallest tight set holding its endpoints.
            out.overconstrained[e] = 1;
            const auto& tight = game.last_tight_set();
            in_set.next_round();
            for (std::size_t x : tight) in_set.mark(x);
            for (std::size_t x : tight) {
                const auto* arcs = game.arcs(x);
                for (std::uint32_t a = 0; a < game.out_degree(x); ++a)
                    if (in_set.marked(arcs[a].target) && arcs[a].edge != KLPebbleGame::basis_edge)
                        out.overconstrained[arcs[a].edge] = 1;
            }
            stressed.absorb(tight, game.basis_edits());
        }
        poll(16 + 4 * (game.work() - before));
    }
}

// The rigid components (tight closures of accepted edges), numbered by the
// first edge in each; -1 for an edge in none.
void number_components(const EdgeList& edges, KLPebbleGame& game, std::uint32_t l, const Incidence& incidence,
                       NodeMarks& in_set, KLGameResult& out, InterruptPoll& poll) {
    constexpr std::int64_t unassigned = -2;
    std::fill(out.components.begin(), out.components.end(), unassigned);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (out.components[e] != unassigned) continue;
        const std::uint64_t before = game.work();
        const auto& nodes = game.tight_closure(edges[e].i, edges[e].j, incidence, out.labels);
        if (nodes.empty()) {
            out.components[e] = -1;
            continue;
        }
        const auto id = static_cast<std::int64_t>(out.n_components++);
        out.largest_component = std::max<std::uint64_t>(out.largest_component, nodes.size());
        in_set.next_round();
        for (std::size_t x : nodes) in_set.mark(x);
        for (std::size_t x : nodes) {
            for (const Incidence::Item& f : incidence.at(x))
                if (in_set.marked(f.node) && out.components[f.edge] == unassigned) out.components[f.edge] = id;
        }
        // A component shares at most one node with any other (none for
        // l <= k), so its edges lie in no other tight set: without them the
        // rest decomposes the same, and searches no longer cross it.
        if (l > 0)
            for (std::size_t x : nodes) game.basis_edits().drop_arcs(x, [&](std::uint32_t y) { return in_set.marked(y); });
        poll(16 + 4 * (game.work() - before) + nodes.size());
    }
}

}  // namespace

KLGameResult kl_pebble_game(std::size_t n, const EdgeList& given, std::uint32_t k, std::uint32_t l) {
    check_counts(n, given.size(), k, l);
    require_memory(kl_game_bytes(n, given.size(), k));
    const EdgeList renamed = local_numbering(n, given);
    const EdgeList& edges = renamed.empty() ? given : renamed;
    const std::size_t m = edges.size();
    KLGameResult out;
    out.labels.assign(m, 0);
    out.overconstrained.assign(m, 0);
    out.components.assign(m, -1);
    const std::uint64_t kn = static_cast<std::uint64_t>(k) * n;
    out.max_rank = kn > l ? kn - l : 0;

    KLPebbleGame game(n, k, l);
    const Incidence incidence(n, edges);
    InterruptPoll poll;
    NodeMarks in_set(n);
    label_independence(n, edges, game, k, l, in_set, out, poll);
    number_components(edges, game, l, incidence, in_set, out, poll);
    return out;
}

}  // namespace korvale
