#include "rigidity/rigid_clusters.hpp"

#include <algorithm>
#include <numeric>

#include "core/failure.hpp"
#include "core/node_marks.hpp"
#include "graph/incidence.hpp"
#include "rigidity/implied_pairs.hpp"
#include "rigidity/pair_test.hpp"

namespace korvale {

namespace {

using NodeList = std::vector<std::uint32_t>;

// Sets of pairwise implied nodes as they are recorded, and per node the
// sets holding it.
struct FoundSets {
    std::vector<NodeList> lists;
    std::vector<NodeList> of_node;

    explicit FoundSets(std::size_t n) : of_node(n) {}

    // Whether a recorded set holds every node of q.
    bool held(const NodeList& q) const {
        for (std::uint32_t c : of_node[q[0]]) {
            bool all = true;
            for (std::size_t t = 1; t < q.size() && all; ++t) {
                const auto& list = of_node[q[t]];
                all = std::find(list.begin(), list.end(), c) != list.end();
            }
            if (all) return true;
        }
        return false;
    }
    void record(NodeList members) {
        const auto id = static_cast<std::uint32_t>(lists.size());
        for (std::uint32_t x : members) of_node[x].push_back(id);
        lists.push_back(std::move(members));
    }
};

// Growth along the bars: each bar extended to frames through the nodes
// barred to it, each new frame grown along bars into the nodes implied with
// it. Its sets are clusters on a line and in the plane; in space they are
// rigid pieces, each inside one cluster, the frame first.
class BarGrowth {
public:
    FoundSets found;

    BarGrowth(std::size_t n, std::span<const Edge> edges, const PairTest& test, InterruptPoll& poll)
        : found(n), d_(test.d()), test_(test), bars_(n, edges), marks_(n), poll_(poll) {}

    // Every set holding the bar (u, v).
    void bar(std::size_t u, std::size_t v) {
        NodeList q{static_cast<std::uint32_t>(u)};
        if (d_ > 1) q.push_back(static_cast<std::uint32_t>(v));
        extend(q);
    }

private:
    // q is pairwise implied. With d nodes it is a frame; with fewer, it is
    // extended by each node joined by a bar to one of its nodes and implied
    // with all of them, and is recorded itself when no node extends it.
    void extend(const NodeList& q) {
        if (q.size() >= d_) {
            if (!found.held(q)) grow(q);
            return;
        }
        marks_.next_round();
        for (std::uint32_t f : q) marks_.mark(f);
        NodeList candidates;
        for (std::uint32_t f : q)
            for (const Incidence::Item& item : bars_.at(f))
                if (marks_.mark(item.node)) candidates.push_back(item.node);
        poll_(candidates.size() * q.size() * d_ + 8);
        bool extended = false;
        for (std::uint32_t w : candidates) {
            if (!test_.implied_with_all(w, q)) continue;
            extended = true;
            NodeList wider = q;
            wider.push_back(w);
            if (!found.held(wider)) extend(wider);
        }
        if (!extended && !found.held(q)) found.record(q);
    }

    // The frame's nodes reached along bars that are implied with all of it.
    void grow(const NodeList& frame) {
        marks_.next_round();
        NodeList members = frame;
        for (std::uint32_t f : frame) marks_.mark(f);
        for (std::size_t next = 0; next < members.size(); ++next) {
            const auto items = bars_.at(members[next]);
            for (const Incidence::Item& item : items)
                if (marks_.mark(item.node) && test_.implied_with_all(item.node, frame)) members.push_back(item.node);
            poll_(items.size() * frame.size() * d_ + 8);
        }
        found.record(std::move(members));
    }

    std::size_t d_;
    const PairTest& test_;
    Incidence bars_;
    NodeMarks marks_;
    InterruptPoll& poll_;
};

// The clusters from the pieces of the bar growth and every implied pair
// between different pieces (d >= 3). A piece's cluster is the piece and
// every node implied with its frame; any other cluster holds a pair of
// nodes from different pieces (or none), an implied pair the pass lists,
// and all of its nodes are listed partners of one of that pair's ends.
class ClosureSearch {
public:
    FoundSets found;

    ClosureSearch(std::size_t n, const PairTest& test, InterruptPoll& poll)
        : found(n), d_(test.d()), test_(test), marks_(n), poll_(poll) {}

    void run(std::span<const Edge> edges, const FoundSets& pieces) {
        // The pieces of d nodes or more, largest first; each node's group is
        // the first of them that holds it.
        std::vector<std::uint32_t> order;
        for (std::size_t c = 0; c < pieces.lists.size(); ++c)
            if (pieces.lists[c].size() >= d_) order.push_back(static_cast<std::uint32_t>(c));
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return pieces.lists[a].size() > pieces.lists[b].size();
        });
        const std::size_t n = pieces.of_node.size();
        group_.assign(n, no_group);
        for (std::uint32_t c : order)
            for (std::uint32_t x : pieces.lists[c])
                if (group_[x] == no_group) group_[x] = c;
        partners_ = implied_pairs(n, edges, test_, group_, poll_);

        for (std::uint32_t c : order) complete(c, pieces.lists[c]);
        for (std::size_t u = 0; u < n; ++u)
            for (std::uint32_t v : partners_.at(u))
                if (v > u) seed(static_cast<std::uint32_t>(u), v);
    }

private:
    // The partners of a and b, each once, but for those marked already.
    void gather(std::uint32_t a, std::uint32_t b, NodeList& out) {
        for (std::uint32_t x : {a, b})
            for (std::uint32_t w : partners_.at(x))
                if (marks_.mark(w)) out.push_back(w);
    }

    // Piece c's cluster: the piece and the nodes implied with its frame (its
    // first d nodes). Those outside it are listed partners of a node of the
    // piece whose group it is, or of one of two nodes of it in different
    // groups; a piece with all its nodes in one other, earlier piece lies in
    // that one's cluster, found already.
    void complete(std::uint32_t c, const NodeList& piece) {
        const NodeList frame(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(d_));
        if (found.held(frame)) return;
        std::uint32_t a = piece[0], b = piece[0];
        for (std::uint32_t x : piece) {
            if (group_[x] == c) a = b = x;
            else if (group_[x] != group_[a]) b = x;
            if (group_[a] == c || group_[a] != group_[b]) break;
        }
        if (group_[a] != c && group_[a] == group_[b]) return;
        marks_.next_round();
        for (std::uint32_t x : piece) marks_.mark(x);
        NodeList candidates, members = piece;
        gather(a, b, candidates);
        for (std::uint32_t w : candidates)
            if (test_.implied_with_all(w, frame)) members.push_back(w);
        poll_(candidates.size() * d_ * d_ + piece.size());
        found.record(std::move(members));
    }

    // Every cluster holding the listed pair (u, v): its other nodes are
    // partners of u or v implied with both.
    void seed(std::uint32_t u, std::uint32_t v) {
        marks_.next_round();
        marks_.mark(u);
        marks_.mark(v);
        NodeList gathered, candidates;
        gather(u, v, gathered);
        for (std::uint32_t w : gathered)
            if (test_.implied(w, u) && test_.implied(w, v)) candidates.push_back(w);
        poll_(gathered.size() * 2 * d_ + 8);
        cliques({u, v}, std::move(candidates), {});
    }

    // The maximal cliques of implied pairs that hold q, by Bron and
    // Kerbosch's search with a pivot: q is pairwise implied, the nodes of
    // open and done are implied with all of it, and done's have had their
    // turn. Fewer than d nodes in a set no other node extends make a
    // cluster; with d (a frame) the cluster is the frame and every node
    // implied with all of it, which a held frame has been already. Sets of
    // fewer than d nodes can lie in several clusters, so only frames are
    // compared with the clusters found.
    void cliques(const NodeList& q, NodeList open, NodeList done) {
        if (q.size() >= d_) {
            if (found.held(q)) return;
            NodeList members = q;
            members.insert(members.end(), open.begin(), open.end());
            members.insert(members.end(), done.begin(), done.end());
            found.record(std::move(members));
            return;
        }
        if (open.empty()) {
            if (done.empty() && !found.held(q)) found.record(q);
            return;
        }
        // The pivot: the node of open or done implied with most of open;
        // only the nodes of open it is not implied with start branches.
        std::uint32_t pivot = open[0];
        std::size_t best = 0;
        for (const NodeList* side : {&open, &done})
            for (std::uint32_t p : *side) {
                std::size_t count = 0;
                for (std::uint32_t w : open) count += w != p && test_.implied(p, w);
                if (count > best || (count == best && p == open[0])) pivot = p, best = count;
            }
        poll_((open.size() + done.size()) * open.size() * d_ + 8);
        NodeList branches;
        for (std::uint32_t w : open)
            if (w == pivot || !test_.implied(pivot, w)) branches.push_back(w);
        for (std::uint32_t w : branches) {
            NodeList wider = q, next_open, next_done;
            wider.push_back(w);
            for (std::uint32_t x : open)
                if (x != w && test_.implied(w, x)) next_open.push_back(x);
            for (std::uint32_t x : done)
                if (test_.implied(w, x)) next_done.push_back(x);
            poll_((open.size() + done.size()) * d_ + 8);
            cliques(wider, std::move(next_open), std::move(next_done));
            open.erase(std::find(open.begin(), open.end(), w));
            done.push_back(w);
        }
    }

    std::size_t d_;
    const PairTest& test_;
    NodeMarks marks_;
    InterruptPoll& poll_;
    std::vector<std::uint32_t> group_;
    ImpliedAdjacency partners_;
};

}  // namespace

RigidClusters rigid_clusters(std::size_t n, std::span<const Edge> edges, std::size_t d,
                             const std::vector<std::uint64_t>& point, const std::vector<std::uint64_t>& motion,
                             InterruptPoll& poll) {
    const PairTest test(d, point, motion);
    FoundSets found(0);
    {
        BarGrowth growth(n, edges, test, poll);
        for (const Edge& e : edges) growth.bar(e.i, e.j);
        if (d <= 2) {
            found = std::move(growth.found);
        } else {
            ClosureSearch closure(n, test, poll);
            closure.run(edges, growth.found);
            found = std::move(closure.found);
        }
    }
    auto& sets = found.lists;

    // Each cluster's first bar, and every bar's holders.
    const std::size_t none = edges.size();
    std::vector<std::size_t> first(sets.size(), none);
    auto holders = [&](const Edge& e, auto&& visit) {
        for (std::uint32_t c : found.of_node[e.i]) {
            const auto& other = found.of_node[e.j];
            if (std::find(other.begin(), other.end(), c) != other.end()) visit(c);
        }
    };
    for (std::size_t e = 0; e < edges.size(); ++e)
        holders(edges[e], [&](std::uint32_t c) { first[c] = std::min(first[c], e); });
    for (auto& members : sets) std::sort(members.begin(), members.end());
    std::vector<std::size_t> order(sets.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return first[a] != first[b] ? first[a] < first[b] : sets[a] < sets[b];
    });
    std::vector<std::int64_t> number(sets.size());
    RigidClusters out;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto& members = sets[order[k]];
        number[order[k]] = static_cast<std::int64_t>(k);
        out.nodes.insert(out.nodes.end(), members.begin(), members.end());
        out.ptr.push_back(static_cast<std::int64_t>(out.nodes.size()));
        out.largest = std::max<std::uint64_t>(out.largest, members.size());
    }
    out.edge_cluster.assign(edges.size(), -1);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        holders(edges[e], [&](std::uint32_t c) {
            auto& id = out.edge_cluster[e];
            id = id < 0 ? number[c] : std::min(id, number[c]);
        });
        if (out.edge_cluster[e] < 0) internal_failure("a bar outside every rigid cluster");
    }
    return out;
}

Bytes rigid_clusters_bytes(std::size_t n, std::size_t m, std::size_t d) {
    // Per node: a mark, the incidence's start, the list of its sets and one
    // entry in it, a slot in the sets' node lists and in the output, twice
    // over from d = 3 on (the pieces and the clusters) with the group; per
    // edge: two incidence items, its first-bar and output ids. From d = 3
    // on also the pass over candidate pairs.
    const Bytes per_node = 3 * sizeof(std::uint32_t) + sizeof(NodeList) + 2 * sizeof(std::int64_t) + 16;
    // Before the search, the motion and its free values, n d each.
    Bytes total = Bytes(n) * per_node + Bytes(m) * (2 * sizeof(Incidence::Item) + 2 * sizeof(std::int64_t)) +
                  Bytes(n) * d * (2 * sizeof(std::uint64_t));
    if (d >= 3) total += Bytes(n) * (per_node + sizeof(std::uint32_t)) + implied_pairs_bytes(n, m, d);
    return total;
}

}  // namespace korvale
