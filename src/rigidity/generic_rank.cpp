/*
 * Builds one exact elimination modulo P over the edges at a random point, and reads the rank, the
 * labels and, if asked, a stress, a motion and the rigid clusters from it. generic_percolation
 * reuses that one elimination for many edge prefixes. It sorts the checkpoints and removes
 * repeats, draws each prefix's motion under a mutex in ascending prefix order, and solves and
 * searches the motions on the team's threads. An optional bisection then narrows the largest jump
 * of the largest cluster. Each error bound adds one Schwartz-Zippel term for every cluster search
 * made.
 */
#include "rigidity/generic_rank.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <mutex>
#include <numeric>
#include <string>

#include "core/failure.hpp"
#include "core/interrupt.hpp"
#include "core/thread_team.hpp"
#include "random/engine.hpp"
#include "rank/modular_rank.hpp"
#include "rigidity/max_independent_edges.hpp"
#include "rigidity/point_elimination.hpp"

namespace korvale {

namespace {

std::uint64_t checked_max_rank(std::size_t n, std::size_t d) {
    if (d < 1) throw InputError("d must be at least 1, got 0");
    const auto max_rank = max_independent_edges(n, d);
    if (!max_rank) throw InputError("n * d is too large: " + std::to_string(n) + " * " + std::to_string(d));
    return *max_rank;
}

// Prefix searches shared among threads from this many edges: below it a
// whole curve takes less time than starting a thread.
constexpr std::size_t parallel_search_edges = 4096;

// Turns a sum of polynomial degrees into a probability over P, capped at 1; any numerator of P or
// more gives 1.
double bounded(double numerator) { return std::min(1.0, numerator / static_cast<double>(mod61::P)); }

// The largest step of the largest cluster between consecutive prefixes
// (the first if several), narrowed by bisection to the prefix b whose last
// edge takes it half-way up the step or beyond (the largest cluster never
// shrinks as edges come): {b, largest after b - 1, largest after b}, one
// search per halving (counted in searches); nothing when it never grows.
template <typename LargestAt>
std::optional<std::array<std::int64_t, 3>> narrowed_jump(const std::vector<std::uint64_t>& prefixes,
                                                         const std::vector<std::uint64_t>& largest,
                                                         std::size_t& searches, LargestAt largest_at) {
    // With fewer than two prefixes there is no step between consecutive ones.
    if (prefixes.size() < 2) return std::nullopt;
    std::size_t j = 0;
    // The strict comparison keeps the first of several equal steps; the unsigned differences
    // assume largest never decreases.
    for (std::size_t k = 1; k + 1 < prefixes.size(); ++k)
        if (largest[k + 1] - largest[k] > largest[j + 1] - largest[j]) j = k;
    // Here the largest step is zero, so the largest cluster never grew between any two consecutive
    // prefixes.
    if (largest[j + 1] <= largest[j]) return std::nullopt;
    std::uint64_t a = prefixes[j], b = prefixes[j + 1], below = largest[j], above = largest[j + 1];
    // Half-way, rounded up: below 2 and above 7 give level 2 + 3 = 5.
    const std::uint64_t level = below + (above - below + 1) / 2;
    // Invariant: the largest cluster after a edges is below level and after b edges at least
    // level; when b = a + 1, edge b is the one that crosses.
    while (b - a > 1) {
        const std::uint64_t middle = a + (b - a) / 2;
        // Each probe draws a new motion and runs a full cluster search, so it is counted for the
        // error bound.
        const std::uint64_t at_middle = largest_at(middle);
        ++searches;
        if (at_middle >= level) {
            b = middle;
            above = at_middle;
        } else {
            a = middle;
            below = at_middle;
        }
    }
    return std::array<std::int64_t, 3>{static_cast<std::int64_t>(b), static_cast<std::int64_t>(below),
                                       static_cast<std::int64_t>(above)};
}

}  // namespace

double rank_error_bound(std::size_t m, std::uint64_t max_rank) {
    // The labels are wrong only if one minor of degree at most min(m, max_rank) vanishes at the
    // point.
    return bounded(static_cast<double>(std::min<std::uint64_t>(m, max_rank)));
}

double cluster_error_bound(std::size_t n, std::size_t m, std::uint64_t max_rank) {
    const double r = static_cast<double>(std::min<std::uint64_t>(m, max_rank));
    const double pairs = 0.5 * static_cast<double>(n) * (static_cast<double>(n) - 1.0);
    // Each of the n(n - 1)/2 pairs is charged r + 2; for example n = 4 and r = 5 give 6 * 7 = 42
    // before dividing by P.
    return bounded(pairs * (r + 2.0));
}

GenericRankResult generic_rank(std::size_t n, const EdgeList& edges, std::size_t d, std::uint64_t seed,
                               bool clusters, std::size_t threads) {
    // Validation comes before the memory check, so an out-of-range n * d never reaches the size
    // computation.
    const std::uint64_t max_rank = checked_max_rank(n, d);
    require_memory(generic_rank_bytes(n, edges.size(), d, clusters));
    Engine engine = Engine::stream(seed, 0);
    InterruptPoll poll;
    ThreadTeam team(threads);
    PointElimination elimination(n, edges, d, engine, clusters, poll, PointElimination::Path::automatic, &team);

    GenericRankResult out;
    out.max_rank = max_rank;
    out.rank = elimination.rank();
    out.error_bound = rank_error_bound(edges.size(), max_rank);
    if (clusters) {
        // The stress: omega_e is a polynomial of degree at most r + 1 in the
        // point and the coefficients, one per edge; then the pairs.
        const std::vector<std::uint64_t> omega = elimination.stress(poll);
        out.overconstrained.resize(edges.size());
        // An edge where the stress is non-zero lies in a circuit.
        for (std::size_t e = 0; e < edges.size(); ++e) out.overconstrained[e] = omega[e] != 0;
        const std::vector<std::uint64_t> motion = elimination.motion(edges.size(), poll);
        out.clusters = rigid_clusters(n, edges, d, elimination.point(), motion, poll);
        const double r = static_cast<double>(std::min<std::uint64_t>(edges.size(), max_rank));
        // Sum of the rank term, m stress polynomials of degree r + 1 and one cluster search; for
        // example m = 10 and r = 5 add 60 / P.
        out.error_bound = std::min(1.0, out.error_bound + bounded(static_cast<double>(edges.size()) * (r + 1.0)) +
                                            cluster_error_bound(n, edges.size(), max_rank));
    }
    out.labels = elimination.labels();
    return out;
}

GenericPercolation generic_percolation(std::size_t n, const EdgeList& edges, std::size_t d, std::uint64_t seed,
                                       std::span<const std::uint64_t> checkpoints, bool every, std::size_t threads,
                                       bool locate_jump) {
    const std::uint64_t max_rank = checked_max_rank(n, d);
    const std::size_t m = edges.size();
    // Checkpoints may be unordered or repeated, but none may exceed the edge count.
    for (std::uint64_t c : checkpoints)
        if (c > m) throw InputError("checkpoint " + std::to_string(c) + " is beyond the " + std::to_string(m) + " edges");
    const std::size_t count = every ? m : checkpoints.size();
    std::vector<std::uint64_t> at(count);
    // With every set, the checkpoints are 1..m, one per edge.
    if (every) std::iota(at.begin(), at.end(), std::uint64_t{1});
    else std::copy(checkpoints.begin(), checkpoints.end(), at.begin());
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // The indices are sorted and at is left as it is, so answers can be written back in the
    // caller's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return at[a] < at[b]; });
    std::vector<std::uint64_t> prefixes;  // distinct, ascending: a repeated checkpoint reuses its answer
    for (std::size_t k : order)
        if (prefixes.empty() || at[k] != prefixes.back()) prefixes.push_back(at[k]);
    ThreadTeam team(threads);
    // A single prefix, or fewer edges than the threshold, is searched on one thread; the memory
    // check counts one search per searcher.
    const std::size_t searchers = prefixes.size() > 1 && m >= parallel_search_edges ? team.size() : 1;
    require_memory(generic_percolation_bytes(n, m, d, count, searchers));

    Engine engine = Engine::stream(seed, 0);
    InterruptPoll poll;
    PointElimination elimination(n, edges, d, engine, false, poll, PointElimination::Path::automatic, &team);
    // Solves the drawn motion on the first prefix edges and returns the size of the largest rigid
    // cluster among them.
    const auto largest_at = [&](std::size_t prefix, std::vector<std::uint64_t> values, InterruptPoll& search_poll) {
        const std::vector<std::uint64_t> motion = elimination.solve_motion(std::move(values), prefix, search_poll);
        return rigid_clusters(n, std::span<const Edge>(edges).first(prefix), d, elimination.point(), motion, search_poll)
            .largest;
    };
    // Each prefix's motion is drawn in ascending order of the prefixes, one
    // after another, as one thread would draw them; the motions are solved
    // and their clusters searched on the team's threads.
    std::vector<std::uint64_t> largest(prefixes.size());
    // The lock makes the claims on next and the draws run in ascending prefix order whatever the
    // thread count; solving and searching run outside it.
    std::mutex drawing;
    std::size_t next = 0;
    team.run(searchers, poll, [&](std::size_t, InterruptPoll& search_poll) {
        for (;;) {
            std::size_t j = 0;
            std::vector<std::uint64_t> values;
            {
                std::lock_guard lock(drawing);
                if (next == prefixes.size()) return;
                j = next++;
                values = elimination.draw_motion_values();
            }
            // Each j is claimed once, so every thread writes its own slot of largest.
            largest[j] = largest_at(prefixes[j], std::move(values), search_poll);
        }
    });
    GenericPercolation out;
    // Starts at one search per checkpoint, repeats included; narrowed_jump adds one per bisection
    // step.
    std::size_t searches = count;
    if (locate_jump)
        out.jump = narrowed_jump(prefixes, largest, searches, [&](std::uint64_t prefix) {
            // The bisection probes run on this thread after the team has finished, and they draw
            // further motions in turn.
            return largest_at(prefix, elimination.draw_motion_values(), poll);
        });
    out.largest_cluster.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        out.largest_cluster[k] = static_cast<std::int64_t>(
            largest[static_cast<std::size_t>(std::lower_bound(prefixes.begin(), prefixes.end(), at[k]) - prefixes.begin())]);
    out.labels = elimination.labels();
    out.rank.resize(m);
    std::int64_t rank = 0;
    // A running sum of the labels gives the rank after each edge; labels 1, 1, 0, 1 give 1, 2, 2,
    // 3.
    for (std::size_t e = 0; e < m; ++e) out.rank[e] = rank += out.labels[e];
    out.error_bound = std::min(1.0, rank_error_bound(m, max_rank) +
                                        static_cast<double>(searches) * cluster_error_bound(n, m, max_rank));
    return out;
}

Bytes generic_rank_bytes(std::size_t n, std::size_t m, std::size_t d, bool clusters) {
    Bytes total = point_elimination_bytes(n, m, d, clusters);
    // With clusters, this adds m bytes for the per-edge circuit flags and one cluster search's
    // arrays.
    if (clusters) total += Bytes(m) + rigid_clusters_bytes(n, m, d);
    return total;
}

Bytes generic_percolation_bytes(std::size_t n, std::size_t m, std::size_t d, std::size_t checkpoints,
                                std::size_t threads) {
    // Per searching thread a motion, its drawn values and the search.
    const Bytes search = rigid_clusters_bytes(n, m, d) + Bytes(n) * d * (2 * sizeof(std::uint64_t));
    // Also one int64 rank per edge, and for each checkpoint three 64-bit words and one int64
    // result.
    return point_elimination_bytes(n, m, d, false) + search * threads + Bytes(m) * sizeof(std::int64_t) +
           Bytes(checkpoints) * (3 * sizeof(std::uint64_t) + sizeof(std::int64_t));
}

}  // namespace korvale
