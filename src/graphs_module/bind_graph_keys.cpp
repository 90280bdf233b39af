// graph_key and graph_keys: isomorphism-invariant keys of graphs.
#include "graph/graph_keys.hpp"
#include "graphs_module/arrays.hpp"

namespace korvale::graphs {

namespace {

using Offsets = nb::ndarray<nb::ro, std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Pairs = nb::ndarray<nb::ro, std::int64_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

// Copies and checks the edges with the lock held, with the memory check sized by graph_key_bytes.
// The key is computed with the lock released. The result holds the two hash words and the exact
// flag, plus the canonical order as int64 when exact, or None otherwise.
Result graph_key_of(std::size_t n, const EdgeArray& edges, std::size_t search_budget) {
    const EdgeList list = edges_from(n, edges, graph_key_bytes(n, edges.shape(0), search_budget));
    GraphKey key;
    {
        ReleasedLock unlocked;
        key = graph_key(n, list, search_budget);
    }
    Result out;
    out["high"] = key.high;
    out["low"] = key.low;
    out["exact"] = key.exact;
    if (key.exact) {
        out["order"] = array_of(std::vector<std::int64_t>(key.order.begin(), key.order.end()), {n});
    } else {
        out["order"] = nb::none();
    }
    return out;
}

Result graph_keys_of(const Offsets& node_ptr, const Offsets& edge_ptr, const Pairs& pairs, std::size_t search_budget) {
    // Checked before copying, since the copy reads two values per row.
    if (pairs.shape(1) != 2) throw InputError("edges must have shape (m, 2)");
    // Copied with the lock held: the caller's arrays may change once it is
    // released.
    const std::vector<std::int64_t> nodes(node_ptr.data(), node_ptr.data() + node_ptr.shape(0));
    const std::vector<std::int64_t> edges(edge_ptr.data(), edge_ptr.data() + edge_ptr.shape(0));
    const std::vector<std::int64_t> ends(pairs.data(), pairs.data() + 2 * pairs.shape(0));
    StackedKeys keys;
    {
        ReleasedLock unlocked;
        keys = stacked_graph_keys(nodes, edges, ends, search_budget);
    }
    // exact has one entry per graph and keys has two words per graph, hence the shape (count, 2).
    const std::size_t count = keys.exact.size();
    Result out;
    out["keys"] = array_of(std::move(keys.keys), {count, 2});
    out["exact"] = array_of(std::move(keys.exact), {count});
    return out;
}

}  // namespace

void bind_graph_keys(nb::module_& m) {
    // The Python argument budget becomes search_budget.
    m.def("graph_key", &graph_key_of, nb::arg("n"), nb::arg("edges"), nb::arg("budget"));
    m.def("graph_keys", &graph_keys_of, nb::arg("node_ptr"), nb::arg("edge_ptr"), nb::arg("edges"),
          nb::arg("budget"));
}

}  // namespace korvale::graphs
