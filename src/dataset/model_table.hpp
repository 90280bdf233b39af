// The random graph models a dataset draws from, each described once: its
// name, the parameters it takes with their kind, allowed values, defaults
// and help (the dataset tool's options, checks and requests are derived
// from these), the limits its smallest graph must meet, and how a graph is
// drawn and how many edges it is expected to have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/graph_models.hpp"
#include "random/engine.hpp"

namespace korvale {

// What a model reads beside the node count and its drawn parameter; each
// field is the parameter of the same name.
struct ModelOptions {
    std::size_t degree = 0;  // regular
    std::size_t extra = 0;   // henneberg
    std::size_t dim = 2;
    bool periodic = false;   // geometric, lattice
};

// range: a real, or a range drawn uniformly per graph (each model has one,
// "the drawn parameter"); count: a non-negative integer; flag: true or false.
enum class ParameterKind { range, count, flag };

struct ModelParameter {
    std::string_view name;
    ParameterKind kind;
    double least, most;  // range: the values allowed
    // The default in the plane and in space: a range's low and high, a
    // count's or flag's value twice.
    double plane_low, plane_high, space_low, space_high;
    std::string_view help;
};

// The smallest graph a request draws, with the values asked for (counts
// as given, which may be negative).
struct ModelAsk {
    std::size_t nodes, dim;
    double high;  // the drawn parameter's upper end
    std::int64_t degree, extra;
    bool periodic;
};

struct DatasetModel {
    std::string_view name, summary;
    std::vector<ModelParameter> parameters;
    bool plane_only;
    std::size_t spare_nodes;  // nodes a graph may have beyond the drawn count
    std::size_t pair_bytes;   // per edge, beyond the list: the set of pairs a draw keeps
    // A graph of n nodes (or about n: a lattice has side floor(sqrt(n))),
    // with coordinates.
    GraphSample (*draw)(std::size_t n, double parameter, const ModelOptions& options, Engine& engine);
    // The edges a graph of n nodes is expected to have.
    double (*expected_edges)(double n, double parameter, const ModelOptions& options);
    // What the request asks beyond the model's limits, worded for the
    // dataset tool, or "" when nothing.
    std::string (*limit_problem)(const ModelAsk& ask);
};

// Every model, in the order the dataset tool lists them.
const std::vector<DatasetModel>& dataset_models();

// The model of that name; throws InputError("unknown model NAME").
const DatasetModel& dataset_model(std::string_view name);

}  // namespace korvale
