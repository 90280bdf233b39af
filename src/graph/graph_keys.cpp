#include "graph/graph_keys.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>

#include "graph/edge_list.hpp"
#include "random/engine.hpp"

namespace korvale {

namespace {

// A 128-bit digest of a sequence of words: two SplitMix64 finaliser chains
// with different offsets. Not cryptographic; collisions among the graphs of
// a dataset (up to billions) are vanishingly unlikely.
class Digest {
public:
    void add(std::uint64_t x) noexcept {
        high_ = Engine::mix(high_ ^ x) + Engine::golden;
        low_ = Engine::mix(low_ + x + 0x632BE59BD9B4E019ULL);
    }
    std::pair<std::uint64_t, std::uint64_t> value() const noexcept { return {high_, low_}; }

private:
    std::uint64_t high_ = 0x6A09E667F3BCC908ULL;
    std::uint64_t low_ = 0xBB67AE8584CAA73BULL;
};

using Colors = std::vector<std::uint32_t>;

// The simple graph on the nodes that have a bar, renumbered in id order,
// with sorted neighbour lists.
struct Adjacency {
    std::vector<std::size_t> start;
    std::vector<std::uint32_t> nodes;
    std::size_t size() const { return start.size() - 1; }
    std::span<const std::uint32_t> of(std::size_t v) const { return {nodes.data() + start[v], nodes.data() + start[v + 1]}; }
};

// Colour refinement of ordered partitions. A colouring numbers its cells
// 0..cells-1 in an order that is itself invariant: a round sorts the nodes
// by (colour, sorted colours of the neighbours) and numbers the distinct
// values in that order, so renaming the graph's nodes renames the
// colouring with them and nothing else.
class Refiner {
public:
    Refiner(const Adjacency& g, InterruptPoll& poll) : g_(g), poll_(poll), seen_(g.nodes.size()), order_(g.size()) {}

    // Refines until no round splits a cell (the partition is equitable);
    // returns the number of cells.
    std::size_t refine(Colors& color) {
        std::size_t cells = count(color);
        Colors next(color.size());
        for (;;) {
            for (std::size_t v = 0; v < g_.size(); ++v) {
                for (std::size_t p = g_.start[v]; p < g_.start[v + 1]; ++p) seen_[p] = color[g_.nodes[p]];
                std::sort(seen_.begin() + g_.start[v], seen_.begin() + g_.start[v + 1]);
            }
            std::iota(order_.begin(), order_.end(), std::size_t{0});
            std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
                if (color[a] != color[b]) return color[a] < color[b];
                return std::lexicographical_compare(seen(a).begin(), seen(a).end(), seen(b).begin(), seen(b).end());
            });
            std::uint32_t c = 0;
            for (std::size_t i = 0; i < order_.size(); ++i) {
                if (i > 0 && differ(color, order_[i - 1], order_[i])) ++c;
                next[order_[i]] = c;
            }
            poll_(g_.nodes.size() + 8 * g_.size());
            if (order_.empty() || c + 1 == cells) return cells;
            cells = c + 1;
            color.swap(next);
        }
    }

    // A digest of an equitable colouring's quotient: per cell in order its
    // size and the sorted colours around any one of its nodes (the same
    // for all of them).
    std::pair<std::uint64_t, std::uint64_t> quotient(const Colors& color, std::size_t cells) {
        std::vector<std::size_t> size(cells, 0), first(cells, g_.size());
        for (std::size_t v = 0; v < g_.size(); ++v) {
            if (size[color[v]]++ == 0) first[color[v]] = v;
        }
        Digest digest;
        for (std::size_t c = 0; c < cells; ++c) {
            const std::size_t v = first[c];
            digest.add(size[c]);
            digest.add(g_.start[v + 1] - g_.start[v]);
            std::vector<std::uint32_t> around;
            for (std::uint32_t u : g_.of(v)) around.push_back(color[u]);
            std::sort(around.begin(), around.end());
            for (std::uint32_t a : around) digest.add(a);
        }
        return digest.value();
    }

private:
    std::span<const std::uint32_t> seen(std::size_t v) const {
        return {seen_.data() + g_.start[v], seen_.data() + g_.start[v + 1]};
    }
    bool differ(const Colors& color, std::size_t a, std::size_t b) const {
        return color[a] != color[b] || !std::ranges::equal(seen(a), seen(b));
    }
    static std::size_t count(const Colors& color) {
        return color.empty() ? 0 : std::size_t{*std::max_element(color.begin(), color.end())} + 1;
    }

    const Adjacency& g_;
    InterruptPoll& poll_;
    std::vector<std::uint32_t> seen_;
    std::vector<std::size_t> order_;
};

// The colouring with node v singled out: placed first within its cell.
Colors individualised(const Colors& color, std::size_t v) {
    Colors out(color.size());
    std::vector<std::uint8_t> used(2 * color.size() + 2, 0);
    for (std::size_t u = 0; u < color.size(); ++u) {
        out[u] = 2 * color[u] + (u == v ? 0 : 1);
        used[out[u]] = 1;
    }
    std::vector<std::uint32_t> rank(used.size(), 0);
    std::uint32_t r = 0;
    for (std::size_t c = 0; c < used.size(); ++c) {
        rank[c] = r;
        r += used[c];
    }
    for (std::uint32_t& c : out) c = rank[c];
    return out;
}

// The nodes of the first of the smallest cells of two nodes or more.
std::vector<std::size_t> target_cell(const Colors& color, std::size_t cells) {
    std::vector<std::size_t> size(cells, 0);
    for (std::uint32_t c : color) ++size[c];
    std::size_t best = cells;
    for (std::size_t c = 0; c < cells; ++c) {
        if (size[c] >= 2 && (best == cells || size[c] < size[best])) best = c;
    }
    std::vector<std::size_t> cell;
    for (std::size_t v = 0; v < color.size(); ++v) {
        if (color[v] == best) cell.push_back(v);
    }
    return cell;
}

// Twin classes: nodes with the same neighbours (open twins) or the same
// neighbours and each other (closed twins) are swapped by an automorphism
// that fixes every other node, so the search singles out one per class.
std::vector<std::size_t> twin_classes(const Adjacency& g) {
    const std::size_t k = g.size();
    std::vector<std::size_t> twin(k);
    std::iota(twin.begin(), twin.end(), std::size_t{0});
    auto group = [&](auto&& list_of) {
        std::vector<std::vector<std::uint32_t>> lists(k);
        for (std::size_t v = 0; v < k; ++v) lists[v] = list_of(v);
        std::vector<std::size_t> order(k);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lists[a] < lists[b]; });
        for (std::size_t i = 1; i < k; ++i) {
            if (lists[order[i]] == lists[order[i - 1]]) twin[order[i]] = twin[order[i - 1]];
        }
    };
    group([&](std::size_t v) { return std::vector<std::uint32_t>(g.of(v).begin(), g.of(v).end()); });
    group([&](std::size_t v) {
        std::vector<std::uint32_t> closed(g.of(v).begin(), g.of(v).end());
        closed.insert(std::upper_bound(closed.begin(), closed.end(), static_cast<std::uint32_t>(v)),
                      static_cast<std::uint32_t>(v));
        // A node without a closed twin keeps the class the open pass gave.
        return closed;
    });
    return twin;
}

// The search over individualisations: every leaf (a discrete colouring)
// orders the nodes, and the least sorted edge list under those orders is
// the canonical form. Returns false when the tree passes `budget` nodes.
class Search {
public:
    Search(const Adjacency& g, Refiner& refiner, std::size_t budget)
        : g_(g), refiner_(refiner), budget_(budget), twin_(twin_classes(g)) {}

    bool run(Colors root, std::size_t cells) {
        if (cells == g_.size()) {
            leaf(root);
            return true;
        }
        // A level holds its colouring only (the branching cell is found
        // again from it), so the stack holds at most budget colourings.
        struct Frame {
            Colors color;
            std::size_t cells = 0;
            std::size_t next = 0;
            std::vector<std::size_t> tried;
        };
        std::vector<Frame> stack;
        stack.push_back({std::move(root), cells, 0, {}});
        std::size_t visited = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<std::size_t> cell = target_cell(f.color, f.cells);
            while (f.next < cell.size() &&
                   std::find(f.tried.begin(), f.tried.end(), twin_[cell[f.next]]) != f.tried.end()) {
                ++f.next;
            }
            if (f.next == cell.size()) {
                stack.pop_back();
                continue;
            }
            const std::size_t v = cell[f.next++];
            f.tried.push_back(twin_[v]);
            Colors child = individualised(f.color, v);
            const std::size_t child_cells = refiner_.refine(child);
            if (++visited > budget_) return false;
            if (child_cells == g_.size()) {
                leaf(child);
            } else {
                stack.push_back({std::move(child), child_cells, 0, {}});
            }
        }
        return true;
    }

    const std::vector<std::uint64_t>& form() const { return best_; }
    const Colors& order() const { return best_order_; }

private:
    void leaf(const Colors& position) {
        std::vector<std::uint64_t> codes;
        codes.reserve(g_.nodes.size() / 2);
        for (std::size_t v = 0; v < g_.size(); ++v) {
            for (std::uint32_t u : g_.of(v)) {
                if (u < v) continue;
                const std::uint64_t a = position[v], b = position[u];
                codes.push_back(std::min(a, b) * g_.size() + std::max(a, b));
            }
        }
        std::sort(codes.begin(), codes.end());
        if (best_order_.empty() || codes < best_) {
            best_ = std::move(codes);
            best_order_ = position;
        }
    }

    const Adjacency& g_;
    Refiner& refiner_;
    std::size_t budget_;
    std::vector<std::size_t> twin_;
    std::vector<std::uint64_t> best_;
    Colors best_order_;
};

Adjacency adjacency_of(const std::vector<std::size_t>& id, std::size_t k, const std::vector<Edge>& bars) {
    Adjacency g;
    g.start.assign(k + 1, 0);
    for (const Edge& e : bars) {
        ++g.start[id[e.i] + 1];
        ++g.start[id[e.j] + 1];
    }
    std::partial_sum(g.start.begin(), g.start.end(), g.start.begin());
    g.nodes.resize(2 * bars.size());
    std::vector<std::size_t> fill(g.start.begin(), g.start.end() - 1);
    for (const Edge& e : bars) {  // bars sorted: every list comes out sorted
        g.nodes[fill[id[e.i]]++] = static_cast<std::uint32_t>(id[e.j]);
        g.nodes[fill[id[e.j]]++] = static_cast<std::uint32_t>(id[e.i]);
    }
    for (std::size_t v = 0; v < k; ++v) std::sort(g.nodes.begin() + g.start[v], g.nodes.begin() + g.start[v + 1]);
    return g;
}

// Colour entries the search's stack may hold (256 MB), and the refinement
// work the invariant may spend on its branches.
constexpr std::size_t stack_entries = std::size_t{1} << 26;
constexpr std::size_t branch_work = std::size_t{1} << 30;

// The tree nodes the search may visit: the budget asked for, fewer for a
// graph so large that as many colourings would not fit the stack's bound.
// It depends on the node count alone, so whether a graph is searched to
// the end still depends on the graph alone.
std::size_t tree_budget(std::size_t k, std::size_t search_budget) {
    return std::min(search_budget, std::max<std::size_t>(1, stack_entries / std::max<std::size_t>(k, 1)));
}

}  // namespace

Bytes graph_key_bytes(std::size_t n, std::size_t m, std::size_t search_budget) {
    // The adjacency, its refinement scratch and the twin lists (a few words
    // per node and per bar), and the stack of colourings.
    return (Bytes(n) + Bytes(m)) * 64 + Bytes(tree_budget(n, search_budget)) * n * sizeof(std::uint32_t);
}

GraphKey graph_key(std::size_t n, std::span<const Edge> edges, std::size_t search_budget) {
    InterruptPoll poll;
    return graph_key(n, edges, search_budget, poll);
}

GraphKey graph_key(std::size_t n, std::span<const Edge> edges, std::size_t search_budget, InterruptPoll& poll) {
    std::vector<Edge> bars;
    bars.reserve(edges.size());
    for (const Edge& e : edges) bars.push_back({std::min(e.i, e.j), std::max(e.i, e.j)});
    std::sort(bars.begin(), bars.end(), [](const Edge& a, const Edge& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
    bars.erase(std::unique(bars.begin(), bars.end()), bars.end());

    // Nodes without a bar are interchangeable: they are counted and left
    // out of the search, and come last in the canonical order.
    std::vector<std::size_t> id(n, n);
    for (const Edge& e : bars) id[e.i] = id[e.j] = 0;
    std::size_t k = 0;
    for (std::size_t& v : id) v = v == n ? n : k++;
    const Adjacency g = adjacency_of(id, k, bars);

    Refiner refiner(g, poll);
    Colors color(k, 0);
    const std::size_t cells = refiner.refine(color);
    Search search(g, refiner, tree_budget(k, search_budget));
    GraphKey key;
    Digest digest;
    digest.add(n);
    digest.add(k);
    digest.add(bars.size());
    if (search.run(color, cells)) {
        key.exact = true;
        digest.add(1);
        for (std::uint64_t code : search.form()) digest.add(code);
        key.order.resize(n);
        std::size_t last = k;
        for (std::size_t v = 0; v < n; ++v) key.order[v] = id[v] == n ? last++ : search.order()[id[v]];
    } else {
        // The invariant: the equitable partition, and the multiset of those
        // reached by singling out each node of the first branching cell,
        // unless that cell is too large for one refinement per node (a
        // large regular graph): then the partition speaks alone.
        digest.add(2);
        const auto [high, low] = refiner.quotient(color, cells);
        digest.add(high);
        digest.add(low);
        const std::vector<std::size_t> cell = target_cell(color, cells);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> branches;
        if (cell.size() * (g.size() + g.nodes.size()) <= branch_work) {
            for (std::size_t v : cell) {
                Colors child = individualised(color, v);
                const std::size_t child_cells = refiner.refine(child);
                branches.push_back(refiner.quotient(child, child_cells));
            }
        }
        std::sort(branches.begin(), branches.end());
        digest.add(branches.size());
        for (const auto& [h, l] : branches) {
            digest.add(h);
            digest.add(l);
        }
    }
    std::tie(key.high, key.low) = digest.value();
    return key;
}

StackedKeys stacked_graph_keys(std::span<const std::int64_t> node_ptr, std::span<const std::int64_t> edge_ptr,
                               std::span<const std::int64_t> pairs, std::size_t search_budget) {
    InterruptPoll poll;
    if (node_ptr.empty() || node_ptr.size() != edge_ptr.size()) {
        throw InputError("node_ptr and edge_ptr must both hold graphs + 1 offsets");
    }
    auto delimits = [](std::span<const std::int64_t> ptr, std::size_t total) {
        if (ptr.front() != 0 || ptr.back() != static_cast<std::int64_t>(total)) return false;
        return std::is_sorted(ptr.begin(), ptr.end());
    };
    if (!delimits(edge_ptr, pairs.size() / 2)) {
        throw InputError("edge_ptr must rise from 0 to the number of edges, " + std::to_string(pairs.size() / 2));
    }
    if (node_ptr.front() != 0 || !std::is_sorted(node_ptr.begin(), node_ptr.end())) {
        throw InputError("node_ptr must rise from 0");
    }
    const std::size_t count = node_ptr.size() - 1;
    StackedKeys out;
    out.keys.resize(checked_capacity(count, 2 * sizeof(std::uint64_t)) * 2);
    out.exact.resize(count);
    for (std::size_t g = 0; g < count; ++g) {
        const auto n = static_cast<std::size_t>(node_ptr[g + 1] - node_ptr[g]);
        const auto first = static_cast<std::size_t>(edge_ptr[g]), m = static_cast<std::size_t>(edge_ptr[g + 1]) - first;
        EdgeList edges;
        try {
            edges = checked_edges(n, pairs.data() + 2 * first, m);
        } catch (const InputError& e) {
            throw InputError("graph " + std::to_string(g) + ": " + e.what());
        }
        const GraphKey key = graph_key(n, edges, search_budget, poll);
        out.keys[2 * g] = key.high;
        out.keys[2 * g + 1] = key.low;
        out.exact[g] = key.exact ? 1 : 0;
    }
    return out;
}

}  // namespace korvale
