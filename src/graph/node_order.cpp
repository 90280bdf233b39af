/*
 * Tests whether a graph's numbering scatters neighbours, builds breadth-first names, and renames
 * edges with them. breadth_first_names yields name[old] = new, which is the map renamed_edges
 * expects.
 */
#include "graph/node_order.hpp"

#include "graph/incidence.hpp"

namespace korvale {

bool scattered_numbering(std::size_t n, std::span<const Edge> edges, std::size_t window) {
    if (n <= renumbering_least_nodes) return false;
    std::size_t near = 0;
    // Counts edges whose ends differ by less than window; with window 4096, edge (10, 20) is near
    // and edge (10, 5000) is far.
    for (const Edge& e : edges) near += (e.i > e.j ? e.i - e.j : e.j - e.i) < window;
    // Renumbering pays only when near edges are under half: 3 near edges out of 8 give 6 < 8, so
    // the result is true.
    return 2 * near < edges.size();
}

std::vector<std::uint32_t> breadth_first_names(std::size_t n, std::span<const Edge> edges) {
    constexpr auto unnamed = static_cast<std::uint32_t>(-1);
    const Incidence incidence(n, edges);
    std::vector<std::uint32_t> name(n, unnamed);
    // The nodes in order of their new names: the queue of every search.
    std::vector<std::uint32_t> order;
    order.reserve(n);
    for (std::size_t root = 0; root < n; ++root) {
        if (name[root] != unnamed) continue;
        name[root] = static_cast<std::uint32_t>(order.size());
        order.push_back(static_cast<std::uint32_t>(root));
        // The queue is order itself. next walks from this root's slot to the end while discoveries
        // are appended, so each component gets a contiguous range of names.
        for (std::size_t next = order.size() - 1; next < order.size(); ++next)
            for (const Incidence::Item& item : incidence.at(order[next]))
                if (name[item.node] == unnamed) {
                    name[item.node] = static_cast<std::uint32_t>(order.size());
                    order.push_back(item.node);
                }
    }
    return name;
}

EdgeList renamed_edges(std::span<const Edge> edges, const std::vector<std::uint32_t>& name) {
    EdgeList out(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) out[e] = {name[edges[e].i], name[edges[e].j]};
    return out;
}

}  // namespace korvale
