#include "rank/assembly_tree.hpp"

#include <algorithm>

namespace korvale {

void node_graph(std::size_t n, const EdgeList& edges, std::vector<std::uint64_t>& start,
                std::vector<std::uint32_t>& adjacency) {
    start.assign(n + 1, 0);
    for (const Edge& e : edges) {
        ++start[e.i + 1];
        ++start[e.j + 1];
    }
    for (std::size_t x = 0; x < n; ++x) start[x + 1] += start[x];
    adjacency.resize(start[n]);
    std::vector<std::uint64_t> next(start.begin(), start.end() - 1);
    for (const Edge& e : edges) {
        adjacency[next[e.i]++] = static_cast<std::uint32_t>(e.j);
        adjacency[next[e.j]++] = static_cast<std::uint32_t>(e.i);
    }
    // Parallel edges give one neighbour: sort each list, keep distinct ones.
    std::uint64_t kept = 0;
    for (std::size_t x = 0; x < n; ++x) {
        const auto begin = adjacency.begin() + static_cast<std::ptrdiff_t>(start[x]);
        const auto end = adjacency.begin() + static_cast<std::ptrdiff_t>(start[x + 1]);
        std::sort(begin, end);
        const auto last = std::unique(begin, end);
        start[x] = kept;
        for (auto it = begin; it != last; ++it) adjacency[kept++] = *it;
    }
    start[n] = kept;
    adjacency.resize(kept);
}

Bytes assembly_tree_bytes(std::size_t n, std::size_t m) {
    // Per node: the order, position and front (12 bytes), the tree's
    // parent, ancestor, child count and mark (16), each structure's and
    // child list's header (48), the graph's start (8), a front (40), the
    // partitioner's copies and work (about 64) and a renumbering (4). Per
    // edge: the renumbered copy (16), the graph's two entries (8), the
    // partitioner's copies (about 40), the structures' entries (a few per
    // edge at most; 16).
    return Bytes(n) * 192 + Bytes(m) * 80;
}

namespace {

constexpr std::uint32_t none = AssemblyTree::none;

// The node graph in compressed rows: x's distinct neighbours are
// adjacency[start[x] .. start[x + 1]).
struct NodeGraph {
    std::vector<std::uint64_t> start;
    std::vector<std::uint32_t> adjacency;
};

// Elimination tree (Liu), by positions: k is the parent of the root of
// every subtree holding an earlier neighbour of k; ancestors are compressed
// on the way. children[k] counts k's children.
struct EliminationTree {
    std::vector<std::uint32_t> parent, children;
};

EliminationTree elimination_tree(const AssemblyTree& t, const NodeGraph& g) {
    const std::size_t n = t.order.size();
    EliminationTree tree{std::vector<std::uint32_t>(n, none), std::vector<std::uint32_t>(n, 0)};
    std::vector<std::uint32_t> ancestor(n, none);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t x = t.order[k];
        for (std::uint64_t a = g.start[x]; a < g.start[x + 1]; ++a) {
            std::uint32_t j = t.position[g.adjacency[a]];
            if (j >= k) continue;
            while (ancestor[j] != none && ancestor[j] != k) {
                const std::uint32_t up = ancestor[j];
                ancestor[j] = static_cast<std::uint32_t>(k);
                j = up;
            }
            if (ancestor[j] == none) {
                ancestor[j] = static_cast<std::uint32_t>(k);
                tree.parent[j] = static_cast<std::uint32_t>(k);
                ++tree.children[k];
            }
        }
    }
    return tree;
}

// Position k's structure, ascending: its later neighbours and its
// children's structures without k itself. mark[j] == k once j is in.
std::vector<std::uint32_t> structure_of(std::size_t k, const AssemblyTree& t, const NodeGraph& g,
                                        const std::vector<std::vector<std::uint32_t>>& structure,
                                        const std::vector<std::uint32_t>& children, std::vector<std::uint32_t>& mark) {
    const auto kk = static_cast<std::uint32_t>(k);
    std::vector<std::uint32_t> s;
    mark[k] = kk;
    const auto take = [&](std::uint32_t j) {
        if (mark[j] != kk) {
            mark[j] = kk;
            s.push_back(j);
        }
    };
    const std::uint32_t x = t.order[k];
    for (std::uint64_t a = g.start[x]; a < g.start[x + 1]; ++a) {
        const std::uint32_t j = t.position[g.adjacency[a]];
        if (j > k) take(j);
    }
    for (std::uint32_t c : children)
        for (std::uint32_t j : structure[c]) take(j);
    std::sort(s.begin(), s.end());
    return s;
}

}  // namespace

AssemblyTree assembly_tree(std::size_t n, const EdgeList& edges, std::vector<std::uint32_t> order) {
    AssemblyTree t;
    t.order = std::move(order);
    t.position.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) t.position[t.order[k]] = static_cast<std::uint32_t>(k);
    NodeGraph g;
    node_graph(n, edges, g.start, g.adjacency);
    const EliminationTree tree = elimination_tree(t, g);

    // Structures, position by position. A child's structure is freed once
    // its parent's is made; the last node of a front keeps its own as the
    // front's boundary.
    std::vector<std::vector<std::uint32_t>> structure(n);
    std::vector<std::vector<std::uint32_t>> child_list(n);
    for (std::size_t k = 0; k < n; ++k)
        if (tree.parent[k] != none) child_list[tree.parent[k]].push_back(static_cast<std::uint32_t>(k));
    std::vector<std::uint32_t> mark(n, none);
    t.front_of.assign(n, none);
    for (std::size_t k = 0; k < n; ++k) {
        const auto kk = static_cast<std::uint32_t>(k);
        structure[k] = structure_of(k, t, g, structure, child_list[k], mark);
        const std::vector<std::uint32_t>& s = structure[k];
        // k continues the front of k - 1 when that front's last node has k
        // as its only parent and k is its only child, with nested structures.
        const bool continues = k > 0 && tree.parent[k - 1] == kk && tree.children[k] == 1 &&
                               structure[k - 1].size() == s.size() + 1;
        if (continues) {
            ++t.fronts.back().count;
        } else {
            t.fronts.push_back({kk, 1, {}, none});
        }
        t.front_of[k] = static_cast<std::uint32_t>(t.fronts.size() - 1);
        for (std::uint32_t c : child_list[k]) std::vector<std::uint32_t>().swap(structure[c]);
        std::vector<std::uint32_t>().swap(child_list[k]);
        // The front's boundary so far is k's structure; the next node may
        // still extend the front (it then takes the boundary over).
        t.fronts.back().boundary = s;
    }
    for (auto& f : t.fronts) {
        const std::uint32_t last = f.first + f.count - 1;
        if (tree.parent[last] != none) f.parent = t.front_of[tree.parent[last]];
    }
    return t;
}

}  // namespace korvale
