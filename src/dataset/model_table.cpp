/*
 * Holds the fixed table of dataset graph models and looks models up by name. Each entry pairs its
 * parameter descriptions with three functions: a draw that builds a GraphSample from an Engine, an
 * expected-edge count used to size memory, and a limit check that returns an empty string when a
 * request is acceptable. The combinatorial models draw their edges first and then uniform
 * coordinates from the same engine. The geometric, lattice and Henneberg entries return whatever
 * sample their generator builds.
 */
#include "dataset/model_table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/failure.hpp"

namespace korvale {

namespace {

// Upper bound for parameters that have no maximum.
constexpr double unbounded = std::numeric_limits<double>::infinity();

std::size_t integer_sqrt(std::size_t n) {
    // The floating-point root can be off by one for large n; the two loops correct it to the exact
    // floor, for example giving 3 for n = 10.
    auto r = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

// Combinatorial models: coordinates uniform in the unit square or cube,
// drawn after the edges.
GraphSample with_uniform_coords(EdgeList edges, std::size_t n, std::size_t dim, Engine& engine) {
    GraphSample g;
    g.edges = std::move(edges);
    g.coords = Matrix(n, dim);
    // Drawn after the edges from the same engine, so reordering these steps would change every
    // graph a seed gives.
    for (double& x : g.coords.data) x = engine.uniform();
    return g;
}

// Limit check for models with no request limits: the empty string means nothing is wrong.
std::string no_problem(const ModelAsk&) { return {}; }

// Entries follow DatasetModel's field order: name, summary, parameters, plane_only, spare_nodes,
// pair_bytes, draw, expected_edges, limit_problem.
const std::vector<DatasetModel> models = {
    {"erdos-renyi",
     "G(n, p) with p = mean degree / (n - 1)",
     {{"mean_degree", ParameterKind::range, 0.0, unbounded, 3.0, 4.5, 5.0, 6.5,
       "mean degree or range (the default lies around the rigidity threshold)"}},
     false,
     0,
     0,
     [](std::size_t n, double c, const ModelOptions& o, Engine& engine) {
         // The expected edge count below is 0.5 c n because each edge adds to two degrees; for
         // example, n = 100 and c = 4 give 200.
         return with_uniform_coords(erdos_renyi(n, c, engine), n, o.dim, engine);
     },
     [](double n, double c, const ModelOptions&) { return 0.5 * c * n; },
     [](const ModelAsk& a) -> std::string {
         // No simple graph has a mean degree above nodes - 1; for example, 10 nodes allow at most
         // 9.
         if (a.high > static_cast<double>(a.nodes) - 1.0)
             return "mean-degree must be at most nodes - 1 = " + std::to_string(a.nodes - 1);
         return {};
     }},
    {"regular",
     "random degree-regular graphs (n raised by one when n times the degree is odd)",
     {{"degree", ParameterKind::count, 0.0, unbounded, 4.0, 4.0, 4.0, 4.0, "degree"}},
     false,
     1,
     48,
     [](std::size_t n, double, const ModelOptions& o, Engine& engine) {
         // A regular graph needs n times the degree to be even. For example, n = 7 with degree 3
         // gives 21, so 8 nodes are drawn; this is the spare node the entry declares.
         if ((n * o.degree) % 2 != 0) ++n;
         return with_uniform_coords(random_regular(n, o.degree, engine), n, o.dim, engine);
     },
     [](double n, double, const ModelOptions& o) { return 0.5 * static_cast<double>(o.degree) * n; },
     [](const ModelAsk& a) -> std::string {
         // Degrees arrive signed in ModelAsk, so negatives are rejected before the cast; the
         // degree must also be below the node count.
         if (a.degree < 0 || static_cast<std::uint64_t>(a.degree) >= a.nodes)
             return "degree must be below nodes = " + std::to_string(a.nodes) + ", got " + std::to_string(a.degree);
         return {};
     }},
    {"geometric",
     "random geometric graphs: points uniform in the unit square or cube, bars within the radius",
     {{"radius", ParameterKind::range, 0.0, unbounded, 0.2, 0.2, 0.2, 0.2, "connection radius or range"},
      {"periodic", ParameterKind::flag, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, "periodic boundaries"}},
     false,
     0,
     0,
     [](std::size_t n, double r, const ModelOptions& o, Engine& engine) {
         return random_geometric(n, r, o.dim, o.periodic, engine);
     },
     [](double n, double r, const ModelOptions& o) {
         // Every one of the n(n-1)/2 pairs, times the chance that a pair lies within the radius.
         return 0.5 * n * (n - 1.0) * geometric_pair_probability(r, o.dim, o.periodic);
     },
     no_problem},
    {"lattice",
     "triangular lattices of side floor(sqrt(n)), each bond kept with the bond probability",
     {{"bond_probability", ParameterKind::range, 0.0, 1.0, 0.66, 0.66, 0.66, 0.66, "bond probability or range"},
      {"periodic", ParameterKind::flag, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, "periodic boundaries"}},
     true,
     0,
     0,
     [](std::size_t n, double p, const ModelOptions& o, Engine& engine) {
         // The side is the exact floor square root, so n = 50 gives a 7 by 7 lattice of 49 nodes.
         return triangular_lattice(integer_sqrt(n), p, o.periodic, engine);
     },
     [](double n, double p, const ModelOptions&) { return 3.0 * n * std::clamp(p, 0.0, 1.0); },
     [](const ModelAsk& a) -> std::string {
         // Side 3 is the smallest periodic lattice accepted, hence 9 nodes.
         if (a.periodic && a.nodes < 9)
             return "a periodic lattice needs at least 9 nodes (side 3), got " + std::to_string(a.nodes);
         return {};
     }},
    {"henneberg",
     "minimally rigid graphs grown by Henneberg moves, plus extra random bars",
     {{"extra", ParameterKind::count, 0.0, unbounded, 0.0, 0.0, 0.0, 0.0, "extra random edges"}},
     false,
     0,
     48,
     [](std::size_t n, double, const ModelOptions& o, Engine& engine) { return henneberg(n, o.dim, o.extra, engine); },
     [](double n, double, const ModelOptions& o) {
         return static_cast<double>(o.dim) * n + static_cast<double>(o.extra);
     },
     [](const ModelAsk& a) -> std::string {
         const auto n = static_cast<std::int64_t>(a.nodes), d = static_cast<std::int64_t>(a.dim);
         // Edge count of a minimally rigid graph, or of the complete graph when n < d. For
         // example, n = 10 and d = 2 give 17 here, leaving at most 45 - 17 = 28 extra edges.
         const std::int64_t minimal = n >= d ? n * d - d * (d + 1) / 2 : n * (n - 1) / 2;
         const std::int64_t most = n * (n - 1) / 2 - minimal;
         if (a.extra < 0 || a.extra > most)
             return "extra must lie in [0, " + std::to_string(most) + "] for " + std::to_string(n) + " nodes";
         return {};
     }},
};

}  // namespace

const std::vector<DatasetModel>& dataset_models() { return models; }

const DatasetModel& dataset_model(std::string_view name) {
    // Linear scan with exact name comparison; the first match is returned.
    for (const DatasetModel& m : models)
        if (m.name == name) return m;
    throw InputError("unknown model " + std::string(name));
}

}  // namespace korvale
