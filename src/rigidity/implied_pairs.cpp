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

// The d-core: the nodes left after removing, again and again, every node
// with fewer than d distinct neighbours among those left.
std::vector<std::uint8_t> core(std::size_t n, const Incidence& bars, std::size_t d) {
    // Distinct neighbours: parallel bars are adjacent in no particular
    // order, so count each neighbour at its first item through a mark.
    std::vector<std::uint32_t> degree(n, 0), mark(n, static_cast<std::uint32_t>(-1)), queue;
    std::vector<std::uint8_t> kept(n, 1);
    for (std::size_t x = 0; x < n; ++x) {
        for (const Incidence::Item& item : bars.at(x))
            if (mark[item.node] != x) mark[item.node] = static_cast<std::uint32_t>(x), ++degree[x];
        if (degree[x] < d) kept[x] = 0, queue.push_back(static_cast<std::uint32_t>(x));
    }
    std::fill(mark.begin(), mark.end(), static_cast<std::uint32_t>(-1));
    for (std::size_t k = 0; k < queue.size(); ++k) {
        const std::uint32_t x = queue[k];
        for (const Incidence::Item& item : bars.at(x)) {
            const std::uint32_t y = item.node;
            if (!kept[y] || mark[y] == x) continue;  // gone already, or met through a parallel bar
            mark[y] = x;
            if (--degree[y] < d) kept[y] = 0, queue.push_back(y);
        }
    }
    return kept;
}

// Calls found(b) for each row b in [from, to) implied with row a, the rows
// holding d values each; with D > 0 the dimension is fixed at compile time
// (D = d), so row a stays in registers and the products unroll.
template <std::size_t D, class Found>
void scan(const std::uint64_t* point, const std::uint64_t* motion, std::size_t d, std::size_t a, std::size_t from,
          std::size_t to, Found&& found) {
    if constexpr (D > 0) {
        // Differences taken as a + (P - b), in (0, 2P): no branch, and D
        // products of two such stay below 2^126 for D <= 15.
        static_assert(D <= 15);
        std::uint64_t pa[D], xa[D];
        for (std::size_t c = 0; c < D; ++c) pa[c] = point[a * D + c] + mod61::P, xa[c] = motion[a * D + c] + mod61::P;
        auto stretch = [&](std::size_t b) {
            unsigned __int128 sum = 0;
            for (std::size_t c = 0; c < D; ++c)
                sum += static_cast<unsigned __int128>(pa[c] - point[b * D + c]) * (xa[c] - motion[b * D + c]);
            return mod61::reduce_wide(sum);
        };
        std::size_t b = from;
        for (; b + 2 <= to; b += 2) {  // two rows at once: independent chains overlap
            const std::uint64_t s0 = stretch(b), s1 = stretch(b + 1);
            if (s0 == 0) found(b);
            if (s1 == 0) found(b + 1);
        }
        if (b < to && stretch(b) == 0) found(b);
    } else {
        for (std::size_t b = from; b < to; ++b)
            if (PairTest::implied_at(point + a * d, motion + a * d, point + b * d, motion + b * d, d)) found(b);
    }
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
    const std::vector<std::uint8_t> in_core = core(n, bars, d);
    std::vector<std::uint32_t> order;
    for (std::size_t x = 0; x < n; ++x)
        if (in_core[x]) order.push_back(static_cast<std::uint32_t>(x));
    poll(edges.size() + n);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(comp[a], group[a], a) < std::tie(comp[b], group[b], b);
    });
    const std::size_t k = order.size();
    // Coordinates and motion copied in that order, so the inner loop reads
    // memory straight through.
    std::vector<std::uint64_t> point(k * d), motion(k * d);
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
        auto found = [&](std::size_t b) { push_checked(pairs, {order[a], order[b]}); };
        switch (d) {  // the dimensions most asked for, unrolled
            case 3: scan<3>(point.data(), motion.data(), d, a, from, comp_end[a], found); break;
            case 4: scan<4>(point.data(), motion.data(), d, a, from, comp_end[a], found); break;
            default: scan<0>(point.data(), motion.data(), d, a, from, comp_end[a], found);
        }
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
    // component, the core's degree, mark and flag, the order and the two run
    // ends, packed coordinates and motion, the adjacency start, the queues.
    return Bytes(m) * (2 * sizeof(Incidence::Item)) +
           Bytes(n) * (8 * sizeof(std::uint32_t) + 1 + 4 * sizeof(std::size_t)) +
           Bytes(n) * Bytes(d) * (2 * sizeof(std::uint64_t));
}

}  // namespace korvale
