// generic_rank, generic_percolation, global_rigidity and label_edges.
#include <optional>
#include <string>
#include <vector>

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "core/cores.hpp"
#include "graphs_module/arrays.hpp"
#include "rigidity/edge_labels.hpp"
#include "rigidity/generic_rank.hpp"
#include "rigidity/global_rigidity.hpp"

namespace korvale::graphs {

namespace {

using CoordArray = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

// Prefix lengths of any integer dtype and any strides, broadcast views
// included: they are read only after the call's memory check, which counts
// them, so a huge request is refused without a pass over it.
using CheckpointArray = nb::ndarray<nb::ro, nb::ndim<1>, nb::device::cpu>;

// Reads each value as T at its own stride, so negative-stride and broadcast (stride 0) views are
// read in place without a copy. The index is multiplied as a signed 64-bit number because nanobind
// strides count elements and may be negative. Each value must lie in [0, m]: for m = 10, the
// values 0 and 10 pass, while 11 or -1 throw InputError naming the bound.
template <class T>
std::vector<std::uint64_t> read_checkpoints(const CheckpointArray& given, std::size_t m) {
    const auto* data = static_cast<const T*>(given.data());
    std::vector<std::uint64_t> at(given.shape(0));
    for (std::size_t i = 0; i < at.size(); ++i) {
        const T c = data[static_cast<std::int64_t>(i) * given.stride(0)];
        if (c < 0 || static_cast<std::uint64_t>(c) > m)
            throw InputError("checkpoints must be between 0 and " + std::to_string(m) + ", got " + std::to_string(c));
        at[i] = static_cast<std::uint64_t>(c);
    }
    return at;
}

// Only single-lane signed or unsigned integers of 8, 16, 32 or 64 bits reach read_checkpoints;
// floats, bools, multi-lane types and other widths raise TypeError. The result keeps the given
// order and any duplicates.
std::vector<std::uint64_t> checkpoints_from(const CheckpointArray& given, std::size_t m) {
    const nb::dlpack::dtype type = given.dtype();
    const bool is_signed = type.code == static_cast<std::uint8_t>(nb::dlpack::dtype_code::Int);
    if (type.lanes != 1 || (!is_signed && type.code != static_cast<std::uint8_t>(nb::dlpack::dtype_code::UInt)))
        throw nb::type_error("checkpoints must hold integers");
    switch (type.bits) {
        case 8: return is_signed ? read_checkpoints<std::int8_t>(given, m) : read_checkpoints<std::uint8_t>(given, m);
        case 16: return is_signed ? read_checkpoints<std::int16_t>(given, m) : read_checkpoints<std::uint16_t>(given, m);
        case 32: return is_signed ? read_checkpoints<std::int32_t>(given, m) : read_checkpoints<std::uint32_t>(given, m);
        case 64: return is_signed ? read_checkpoints<std::int64_t>(given, m) : read_checkpoints<std::uint64_t>(given, m);
        default: throw nb::type_error("checkpoints must hold integers of 8 to 64 bits");
    }
}

// threads: None for the cores the process may use (0 to the domain, which
// looks them up only when it shares work).
std::size_t threads_or_cores(std::optional<std::size_t> threads) { return threads.value_or(0); }

// edges_from validates and copies the edges, given the rank's memory estimate so that an oversized
// request fails before any work. The interpreter lock is released only around generic_rank, and
// every Python object is built after it is taken back.
Result generic_rank_of(std::size_t n, const EdgeArray& edges, std::size_t d, std::uint64_t seed, bool clusters,
                       std::optional<std::size_t> threads) {
    const std::size_t m = edges.shape(0);
    const EdgeList list = edges_from(n, edges, generic_rank_bytes(n, m, d, clusters));
    GenericRankResult r;
    {
        ReleasedLock unlocked;
        r = generic_rank(n, list, d, seed, clusters, threads_or_cores(threads));
    }
    Result out = rank_result(std::move(r.labels), r.rank, r.max_rank);
    out["error_bound"] = r.error_bound;
    // The cluster arrays are added only when the result carries clusters; otherwise the dictionary
    // has just the rank keys and error_bound.
    if (r.clusters) {
        RigidClusters& c = *r.clusters;
        out["overconstrained"] = array_of(std::move(r.overconstrained), {m});
        out["n_clusters"] = c.count();
        out["largest_cluster"] = c.largest;
        // Both sizes are read before ptr and nodes are moved out, so the shapes given to array_of
        // never come from moved-from vectors.
        const std::size_t held = c.nodes.size(), count = c.count();
        // cluster_ptr has count + 1 entries and cluster_nodes has held entries, while
        // overconstrained and edge_cluster have one entry per edge.
        out["cluster_ptr"] = array_of(std::move(c.ptr), {count + 1});
        out["cluster_nodes"] = array_of(std::move(c.nodes), {held});
        out["edge_cluster"] = array_of(std::move(c.edge_cluster), {m});
    }
    return out;
}

// checkpoints: None for every edge.
Result generic_percolation_of(std::size_t n, const EdgeArray& edges, std::size_t d, std::uint64_t seed,
                              std::optional<CheckpointArray> checkpoints, std::optional<std::size_t> threads,
                              bool jump) {
    const std::size_t m = edges.shape(0);
    // One prefix is recorded per checkpoint, or per edge (m of them) when checkpoints is None.
    const std::size_t count = checkpoints ? checkpoints->shape(0) : m;
    const std::size_t team = threads_or_cores(threads);
    const EdgeList list = [&] {
        try {
            // The searches' share is checked again once the team is known.
            return edges_from(n, edges, generic_percolation_bytes(n, m, d, count, std::max<std::size_t>(team, 1)) + Bytes(count) * 8);
        } catch (MemoryShortage& e) {
            // More than m + 1 values exceeds the distinct prefix lengths 0..m, so the count is
            // named as the likely cause before the shortage is rethrown.
            if (checkpoints && count > m + 1) e.explain("checkpoints holds " + std::to_string(count) + " values");
            throw;
        }
    }();
    // Checkpoints are converted only after the memory check. With None, an empty vector plus the
    // flag !checkpoints tells generic_percolation to record every edge.
    const std::vector<std::uint64_t> at = checkpoints ? checkpoints_from(*checkpoints, m) : std::vector<std::uint64_t>{};
    GenericPercolation r;
    {
        ReleasedLock unlocked;
        r = generic_percolation(n, list, d, seed, at, !checkpoints, team, jump);
    }
    Result out;
    // Read before largest_cluster is moved into its array.
    const std::size_t points = r.largest_cluster.size();
    out["labels"] = array_of(std::move(r.labels), {m});
    out["rank"] = array_of(std::move(r.rank), {m});
    out["largest_cluster"] = array_of(std::move(r.largest_cluster), {points});
    // The "jump" key exists only when jump was requested. It is None when the result holds no
    // jump; otherwise its three values are copied into an int64 array of shape 3.
    if (jump) {
        if (r.jump) out["jump"] = array_of(std::vector<std::int64_t>(r.jump->begin(), r.jump->end()), {3});
        else out["jump"] = nb::none();
    }
    out["error_bound"] = r.error_bound;
    return out;
}

// Matches the three names exactly and case-sensitively; any other string, the empty one included,
// raises InputError quoting it. The route is resolved first because the memory estimate depends on
// it.
GlobalRoute route_named(const std::string& method) {
    if (method == "auto") return GlobalRoute::automatic;
    if (method == "stress") return GlobalRoute::stress;
    if (method == "combinatorial") return GlobalRoute::combinatorial;
    throw InputError("method must be 'auto', 'stress' or 'combinatorial', got '" + method + "'");
}

Result global_rigidity_of(std::size_t n, const EdgeArray& edges, std::size_t d, std::uint64_t seed,
                          const std::string& method, std::optional<std::size_t> threads) {
    const GlobalRoute route = route_named(method);
    const EdgeList list = edges_from(n, edges, global_rigidity_bytes(n, edges.shape(0), d, route));
    GlobalRigidityResult r;
    {
        ReleasedLock unlocked;
        r = global_rigidity(n, list, d, seed, route, threads_or_cores(threads));
    }
    Result out;
    out["is_globally_rigid"] = r.is_globally_rigid;
    out["is_rigid"] = r.is_rigid;
    out["is_redundantly_rigid"] = r.is_redundantly_rigid;
    out["stress_dimension"] = r.stress_dimension;
    // stress_rank becomes None whenever the result leaves it unset.
    out["stress_rank"] = r.stress_rank ? nb::cast(*r.stress_rank) : nb::none();
    out["error_bound"] = r.error_bound;
    return out;
}

// n and d come from the shape of coords. The memory check counts the n*d doubles of the copy plus
// the labelling's own need; for example, 1,000 points in 3 dimensions add 24,000 bytes. The copy
// into a Matrix is made with the lock held, so label_edges runs unlocked on memory that Python
// code cannot alter.
Result label_edges_of(const CoordArray& coords, const EdgeArray& edges, double tol) {
    const std::size_t n = coords.shape(0), d = coords.shape(1);
    const Bytes coords_copy = Bytes(n) * d * sizeof(double);
    const EdgeList list = edges_from(n, edges, coords_copy + edge_label_bytes(n, d, edges.shape(0)));
    Matrix matrix(n, d);
    std::copy(coords.data(), coords.data() + matrix.data.size(), matrix.data.begin());
    EdgeLabels r;
    {
        ReleasedLock unlocked;
        r = label_edges(matrix, list, tol);
    }
    return rank_result(std::move(r.labels), r.rank, r.max_rank);
}

}  // namespace

// threads and checkpoints accept None through .none(); every other argument must be given, and
// available_cores takes none.
void bind_rank(nb::module_& m) {
    m.def("generic_rank", &generic_rank_of, nb::arg("n"), nb::arg("edges"), nb::arg("d"), nb::arg("seed"),
          nb::arg("clusters"), nb::arg("threads").none());
    m.def("generic_percolation", &generic_percolation_of, nb::arg("n"), nb::arg("edges"), nb::arg("d"),
          nb::arg("seed"), nb::arg("checkpoints").none(), nb::arg("threads").none(), nb::arg("jump"));
    m.def("global_rigidity", &global_rigidity_of, nb::arg("n"), nb::arg("edges"), nb::arg("d"), nb::arg("seed"),
          nb::arg("method"), nb::arg("threads").none());
    m.def("available_cores", &available_cores);
    m.def("label_edges", &label_edges_of, nb::arg("coords"), nb::arg("edges"), nb::arg("tol"));
}

}  // namespace korvale::graphs
