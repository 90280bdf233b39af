// Conversion of the module's results into Python objects. Buffers become
// NumPy array data without copying; a PySliceContainer owns each of them and
// frees it when the last array using it goes away.
#pragma once

#include <cstdint>
#include <vector>

#include "core/records.hpp"
#include "boundary/ref.hpp"

namespace korvale::py {

Ref array_from_labels(Labels&& labels);
Ref array_from_floats(std::vector<double>&& values);
Ref array_from_matrix(Matrix&& matrix);

Ref int_from_u64(std::uint64_t value);
Ref float_from_f64(double value);
Ref bool_from(bool value);
Ref edge_tuple(const Edge& edge);

// The (i, j) tuples of one call's candidate pairs (i < j < n), each made on
// first use and then shared by every list holding that pair: every graph of
// a batch draws its bars from the same pairs, and a tuple is immutable.
// Calls of one result, or with more pairs than the table indexes, make
// fresh tuples.
class PairTuples {
public:
    PairTuples(std::uint64_t n_nodes, bool shared);
    Ref at(const Edge& edge);

private:
    std::uint64_t n_;
    std::vector<Ref> made_;  // by pair index; empty when not shared
};

Ref edge_list(const EdgeList& edges, PairTuples& tuples);

Ref new_dict();
Ref copy_dict(PyObject* dict);  // a new dictionary of the same items, in their order
Ref new_list();
// Inserts value under a new str key; a failed insertion is the caller's error.
void dict_set(PyObject* dict, const char* key, Ref value);
void dict_set(PyObject* dict, PyObject* key, Ref value);
// A new str from UTF-8 text.
Ref text(const char* utf8);
void list_append(PyObject* list, PyObject* item);

}  // namespace korvale::py
