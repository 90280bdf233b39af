#include "rigidity/implied_pairs.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <utility>

#include "graph/incidence.hpp"

namespace korvale {

namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

// Appends to a list whose growth is checked against the memory available
// each time its capacity doubles.
void push_checked(std::vector<Pair>& pairs, Pair p) {
    if (pairs.size() == pairs.capacity()) {
        const std::size_t next = std::max<std::size_t>(1024, 2 * pairs.capacity());
        // The list at its new size, and its two-way copy in the adjacency.
        require_memory(Bytes(next) * (sizeof(Pair) + 2 * sizeof(std::uint32_t)));
        pairs.reserve(next);
    }
    pairs.push_back(p);
}

// Connected component of each node (by breadth-first search), numbered
// from 0 in order of their lowest node.
std::vector<std::uint32_t> component_of(std::size_t n, const Incidence& bars) {
    constexpr auto unseen = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> comp(n, unseen), queue;
    std::uint32_t count = 0;
    for (std::size_t s = 0; s < n; ++s) {
        if (comp[s] != unseen) continue;
        comp[s] = count;
        queue.assign(1, static_cast<std::uint32_t>(s));
        for (std::size_t k = 0; k < queue.size(); ++k)
            for (const Incidence::Item& item : bars.at(queue[k]))
                if (comp[item.node] == unseen) {
                    comp[item.node] = count;
                    queue.push_back(item.node);
                }
        ++count;
    }
    return comp;
}

// Whether node x has at least d distinct neighbours (parallel bars count once).
bool enough_neighbours(const Incidence& bars, std::size_t x, std::size_t d, std::vector<std::uint32_t>& scratch) {
    const auto items = bars.at(x);
    if (items.size() < d) return false;
    scratch.clear();
    for (const Incidence::Item& item : items) scratch.push_back(item.node);
    std::sort(scratch.begin(), scratch.end());
    return static_cast<std::size_t>(std::unique(scratch.begin(), scratch.end()) - scratch.begin()) >= d;
}

}  // namespace

ImpliedAdjacency implied_pairs(std::size_t n, std::span<const Edge> edges, const PairTest& test,
                               const std::vector<std::uint32_t>& group, InterruptPoll& poll) {
    const std::size_t d = test.d();
    const Incidence bars(n, edges);
    const std::vector<std::uint32_t> comp = component_of(n, bars);

    // The candidates, ordered by component, then group (nodes alone last),
    // then id: each component's nodes and each group's nodes in it lie in
    // one run, so a node is tested against the rest of its component past
    // its own group's run.
    std::vector<std::uint32_t> order, scratch;
    for (std::size_t x = 0; x < n; ++x)
        if (enough_neighbours(bars, x, d, scratch)) order.push_back(static_cast<std::uint32_t>(x));
    poll(edges.size() + n);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(comp[a], group[a], a) < std::tie(comp[b], group[b], b);
    });
    const std::size_t k = order.size();
    // Coordinates and motion copied in that order, so the inner loop reads
    // memory straight through.
    std::vector<std::uint64_t> point(k * d), motion(k * d);
    const PairTest packed(d, point, motion);
    std::vector<std::size_t> run_end(k);  // past the node's group run (or itself)
    std::vector<std::size_t> comp_end(k);
    for (std::size_t a = k; a-- > 0;) {
        const std::uint32_t x = order[a];
        for (std::size_t c = 0; c < d; ++c) {
            point[a * d + c] = test.coordinate(x, c);
            motion[a * d + c] = test.velocity(x, c);
        }
        const bool same_comp = a + 1 < k && comp[order[a + 1]] == comp[x];
        comp_end[a] = same_comp ? comp_end[a + 1] : a + 1;
        const bool same_group = same_comp && group[x] != no_group && group[order[a + 1]] == group[x];
        run_end[a] = same_group ? run_end[a + 1] : a + 1;
    }

    std::vector<Pair> pairs;
    for (std::size_t a = 0; a < k; ++a) {
        const std::size_t from = group[order[a]] == no_group ? a + 1 : run_end[a];
        for (std::size_t b = from; b < comp_end[a]; ++b)
            if (packed.implied(a, b)) push_checked(pairs, {order[a], order[b]});
        poll((comp_end[a] - from) * d + 1);
    }
    for (const Edge& e : edges)
        if (e.i != e.j && (group[e.i] == no_group || group[e.i] != group[e.j]))
            push_checked(pairs, {static_cast<std::uint32_t>(e.i), static_cast<std::uint32_t>(e.j)});

    ImpliedAdjacency out;
    out.start.assign(n + 1, 0);
    for (const Pair& p : pairs) {
        ++out.start[p.first + 1];
        ++out.start[p.second + 1];
    }
    std::partial_sum(out.start.begin(), out.start.end(), out.start.begin());
    out.nodes.resize(out.start[n]);
    std::vector<std::size_t> next(out.start.begin(), out.start.end() - 1);
    for (const Pair& p : pairs) {
        out.nodes[next[p.first]++] = p.second;
        out.nodes[next[p.second]++] = p.first;
    }
    pairs = {};
    // Sorted and without repeats (a bar between candidates is also tested,
    // parallel bars repeat), compacted in place.
    std::size_t write = 0;
    for (std::size_t x = 0; x < n; ++x) {
        const auto first = out.nodes.begin() + static_cast<std::ptrdiff_t>(out.start[x]);
        const auto last = out.nodes.begin() + static_cast<std::ptrdiff_t>(out.start[x + 1]);
        std::sort(first, last);
        const auto kept = std::unique(first, last);
        out.start[x] = write;
        write = static_cast<std::size_t>(std::copy(first, kept, out.nodes.begin() + static_cast<std::ptrdiff_t>(write)) -
                                         out.nodes.begin());
    }
    out.start[n] = write;
    out.nodes.resize(write);
    poll(out.nodes.size() + n);
    return out;
}

Bytes implied_pairs_bytes(std::size_t n, std::size_t m, std::size_t d) {
    // Per edge: two incidence items. Per node: the incidence start, the
    // component, the order and the two run ends, packed coordinates and
    // motion, the adjacency start, the search queue.
    return Bytes(m) * (2 * sizeof(Incidence::Item)) +
           Bytes(n) * (6 * sizeof(std::uint32_t) + 4 * sizeof(std::size_t)) +
           Bytes(n) * Bytes(d) * (2 * sizeof(std::uint64_t));
}

}  // namespace korvale
