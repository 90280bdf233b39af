// The dataset models: their table, and stacked batches of labelled graphs
// drawn from them (korvale_graphs.model_batch and its companions).
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "core/memory.hpp"
#include "dataset/graph_batch.hpp"
#include "dataset/model_table.hpp"
#include "graphs_module/arrays.hpp"

namespace korvale::graphs {

namespace {

// Wraps a vector as a one-dimensional array of its own length, which owns the buffer.
template <class T>
nb::ndarray<nb::numpy, T> flat(std::vector<T>&& values) {
    const std::size_t size = values.size();
    return array_of(std::move(values), {size});
}

// Maps a parameter kind to the string Python sees in the model table.
const char* kind_name(ParameterKind kind) {
    switch (kind) {
        case ParameterKind::range:
            return "range";
        case ParameterKind::count:
            return "count";
        case ParameterKind::flag:
            return "flag";
    }
    // Reached only for a value outside the three enumerators; it yields an empty name rather than
    // falling off the end.
    return "";
}

// Builds the model table as a list of dicts, one per dataset model, with each parameter as a
// nested dict. Strings are made from pointer and length, so they need no terminating NUL.
nb::list model_table() {
    nb::list out;
    for (const DatasetModel& model : dataset_models()) {
        nb::list parameters;
        for (const ModelParameter& p : model.parameters) {
            nb::dict entry;
            entry["name"] = nb::str(p.name.data(), p.name.size());
            entry["kind"] = kind_name(p.kind);
            entry["least"] = p.least;
            entry["most"] = p.most;
            // The default is a four-tuple: low and high for the plane, then low and high for
            // space.
            entry["default"] = nb::make_tuple(p.plane_low, p.plane_high, p.space_low, p.space_high);
            entry["help"] = nb::str(p.help.data(), p.help.size());
            parameters.append(entry);
        }
        nb::dict entry;
        entry["name"] = nb::str(model.name.data(), model.name.size());
        entry["summary"] = nb::str(model.summary.data(), model.summary.size());
        entry["parameters"] = parameters;
        entry["plane_only"] = model.plane_only;
        out.append(entry);
    }
    return out;
}

// Returns the batch's working memory and per-graph memory as plain byte counts.
Result batch_estimate(const BatchRequest& request) {
    const BatchEstimate e = estimate_batch(request);
    Result out;
    out["working"] = e.working.value();
    out["per_graph"] = e.per_graph.value();
    return out;
}

// Draws count graphs, beginning at index first, under the seed with the lock released. Every field
// is then moved into a NumPy array without copying.
Result sample_batch(const BatchRequest& request, std::uint64_t seed, std::uint64_t first, std::uint64_t count) {
    const std::size_t dim = request.options.dim;
    GraphBatch b;
    {
        ReleasedLock unlocked;
        b = sample_graphs(request, seed, first, count);
    }
    // Edges are stored as flat id pairs and coordinates as dim values per node, so both counts
    // come from dividing; 12 coordinates with dim 3 are 4 nodes.
    const std::size_t edges = b.edges.size() / 2, nodes = b.coords.size() / dim;
    Result out;
    out["node_ptr"] = flat(std::move(b.node_ptr));
    out["edge_ptr"] = flat(std::move(b.edge_ptr));
    out["coords"] = array_of(std::move(b.coords), {nodes, dim});
    out["edges"] = array_of(std::move(b.edges), {edges, 2});
    out["independent"] = flat(std::move(b.independent));
    out["overconstrained"] = flat(std::move(b.overconstrained));
    out["component"] = flat(std::move(b.component));
    out["largest_component"] = flat(std::move(b.largest_component));
    // The numeric key is present only when the request asked for it, and absent otherwise.
    if (request.numeric) out["numeric"] = flat(std::move(b.numeric));
    out["rigid"] = flat(std::move(b.rigid));
    out["globally_rigid"] = flat(std::move(b.globally_rigid));
    out["rank"] = flat(std::move(b.rank));
    out["max_rank"] = flat(std::move(b.max_rank));
    out["parameter"] = flat(std::move(b.parameter));
    return out;
}

}  // namespace

// Registers the model table, limit problems, batch requests, estimates, the memory query and batch
// sampling on the module.
void bind_dataset(nb::module_& m) {
    m.def("dataset_models", &model_table);
    m.def(
        "model_limit_problem",
        [](const std::string& model, std::size_t nodes, std::size_t dim, double high, std::int64_t degree,
           std::int64_t extra, bool periodic) {
            // Looks the model up by name and asks it for its limit problem with these sizes.
            return dataset_model(model).limit_problem(ModelAsk{nodes, dim, high, degree, extra, periodic});
        },
        nb::arg("model"), nb::arg("nodes"), nb::arg("dim"), nb::arg("high"), nb::arg("degree"), nb::arg("extra"),
        nb::arg("periodic"));
    // A dataset request, made from keywords only: each value meets its
    // field by name.
    nb::class_<BatchRequest>(m, "BatchRequest")
        .def(
            "__init__",
            [](BatchRequest* self, const std::string& model, std::size_t nodes_low, std::size_t nodes_high,
               double parameter_low, double parameter_high, std::size_t degree, std::size_t extra, std::size_t dim,
               bool periodic, bool numeric) {
                // Placement new builds the request in the storage nanobind provides. The model is
                // kept as the address of what dataset_model returns.
                new (self) BatchRequest{.model = &dataset_model(model),
                                        .nodes_low = nodes_low,
                                        .nodes_high = nodes_high,
                                        .parameter_low = parameter_low,
                                        .parameter_high = parameter_high,
                                        .options = {.degree = degree, .extra = extra, .dim = dim, .periodic = periodic},
                                        .numeric = numeric};
            },
            nb::kw_only(), nb::arg("model"), nb::arg("nodes_low"), nb::arg("nodes_high"), nb::arg("parameter_low"),
            nb::arg("parameter_high"), nb::arg("degree"), nb::arg("extra"), nb::arg("dim"), nb::arg("periodic"),
            nb::arg("numeric"));
    m.def("batch_estimate", &batch_estimate, nb::arg("request"));
    m.def("available_memory", [] { return available_memory(); });
    // Python passes the request object built by the BatchRequest constructor above.
    m.def("sample_batch", &sample_batch, nb::arg("request"), nb::arg("seed"), nb::arg("first"), nb::arg("count"));
}

}  // namespace korvale::graphs
