/*
 * Builds the eight-entry dictionary for one labelled framework. ResultKeys makes the key strings
 * once. With many set, it also builds a template dictionary of those keys with None values, which
 * result_to_dict copies and then overwrites, so every dictionary of a batch gets the same key
 * order without growing. Without a template, a fresh dictionary is filled in the same order.
 */
#include "lib/result_to_dict.hpp"

namespace korvale::py {

ResultKeys::ResultKeys(bool many)
    : labels(text("labels")), accepted_edges(text("accepted_edges")), distance_matrix(text("distance_matrix")),
      final_rank(text("final_rank")), max_rank(text("max_rank")), is_rigid(text("is_rigid")),
      n_nodes(text("n_nodes")), d(text("d")) {
    if (!many) return;
    layout = new_dict();
    // Listed in the order result_to_dict sets them, so each later insertion replaces a value in
    // place.
    for (PyObject* key : {labels.get(), accepted_edges.get(), distance_matrix.get(), final_rank.get(), max_rank.get(),
                          is_rigid.get(), n_nodes.get(), d.get()})
        dict_set(layout.get(), key, Ref::borrow(Py_None));
}

Ref result_to_dict(const ResultKeys& keys, PairTuples& tuples, std::uint64_t n_nodes, std::uint64_t d,
                   const EdgeList& accepted_edges, Labels&& labels, DistanceMatrix&& distance_matrix,
                   std::uint64_t final_rank, std::uint64_t max_rank) {
    Ref dict = keys.layout ? copy_dict(keys.layout.get()) : new_dict();
    dict_set(dict.get(), keys.labels.get(), array_from_labels(std::move(labels)));
    dict_set(dict.get(), keys.accepted_edges.get(), edge_list(accepted_edges, tuples));
    dict_set(dict.get(), keys.distance_matrix.get(), array_from_matrix(std::move(distance_matrix)));
    dict_set(dict.get(), keys.final_rank.get(), int_from_u64(final_rank));
    dict_set(dict.get(), keys.max_rank.get(), int_from_u64(max_rank));
    // True exactly when final_rank equals max_rank, whatever either value is.
    dict_set(dict.get(), keys.is_rigid.get(), bool_from(final_rank == max_rank));
    dict_set(dict.get(), keys.n_nodes.get(), int_from_u64(n_nodes));
    dict_set(dict.get(), keys.d.get(), int_from_u64(d));
    return dict;
}

}  // namespace korvale::py
