// pebble_game and percolation.
#include "graphs_module/arrays.hpp"
#include "pebble/kl_pebble_game.hpp"

namespace korvale::graphs {

namespace {

// Checks k and l first, then copies the edges under a memory check sized by kl_game_bytes and runs
// the game with the lock released. Arrays of components and overconstrained flags, one entry per
// edge, are added beside the shared rank keys.
Result pebble_game(std::size_t n, const EdgeArray& edges, std::uint32_t k, std::uint32_t l) {
    check_sparsity_counts(k, l);
    const EdgeList list = edges_from(n, edges, kl_game_bytes(n, edges.shape(0), k));
    KLGameResult r;
    {
        ReleasedLock unlocked;
        r = kl_pebble_game(n, list, k, l);
    }
    // m is taken before labels is moved into the result, because the move leaves the vector empty.
    const std::size_t m = r.labels.size();
    Result out = rank_result(std::move(r.labels), r.rank, r.max_rank);
    out["components"] = array_of(std::move(r.components), {m});
    out["n_components"] = r.n_components;
    out["largest_component"] = r.largest_component;
    out["overconstrained"] = array_of(std::move(r.overconstrained), {m});
    return out;
}

// The same pattern as pebble_game, but rank and largest_component are arrays with one entry per
// label rather than single numbers.
Result percolation(std::size_t n, const EdgeArray& edges, std::uint32_t k, std::uint32_t l) {
    check_sparsity_counts(k, l);
    const EdgeList list = edges_from(n, edges, kl_percolation_bytes(n, edges.shape(0), k));
    PercolationResult r;
    {
        ReleasedLock unlocked;
        r = kl_percolation(n, list, k, l);
    }
    // Read before the moves below empty r.labels.
    const std::size_t m = r.labels.size();
    Result out;
    out["labels"] = array_of(std::move(r.labels), {m});
    out["rank"] = array_of(std::move(r.rank), {m});
    out["largest_component"] = array_of(std::move(r.largest_component), {m});
    return out;
}

}  // namespace

void bind_pebble(nb::module_& m) {
    m.def("pebble_game", &pebble_game, nb::arg("n"), nb::arg("edges"), nb::arg("k"), nb::arg("l"));
    m.def("percolation", &percolation, nb::arg("n"), nb::arg("edges"), nb::arg("k"), nb::arg("l"));
}

}  // namespace korvale::graphs
