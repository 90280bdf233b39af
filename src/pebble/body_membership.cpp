/*
 * Answers membership queries from each node's first body plus its hinge list, and rewrites a
 * node's bodies, reusing hinge slots given up by nodes that no longer share bodies.
 */
#include "pebble/body_membership.hpp"

namespace korvale {

bool BodyMembership::in_body(std::size_t x, std::uint32_t b) const {
    bool found = false;
    for_each_body(x, [&](std::uint32_t c) { found = found || c == b; });
    return found;
}

bool BodyMembership::together(std::size_t u, std::size_t v) const {
    // A node without a first body holds no body at all, so the pair fails before any scan.
    if (primary_[u] == none || primary_[v] == none) return false;
    bool found = false;
    for_each_body(u, [&](std::uint32_t b) { found = found || in_body(v, b); });
    return found;
}

void BodyMembership::set_bodies(std::size_t x, std::uint32_t body, std::vector<std::uint32_t>&& others) {
    primary_[x] = body;
    std::uint32_t& slot = hinge_of_[x];
    if (others.empty()) {
        if (slot == none) return;
        // Swapping with an empty vector frees the list's storage, not just its elements, before
        // the slot is offered for reuse.
        std::vector<std::uint32_t>().swap(hinges_[slot]);
        free_hinges_.push_back(slot);
        slot = none;
        return;
    }
    if (slot == none) {
        if (free_hinges_.empty()) {
            slot = static_cast<std::uint32_t>(hinges_.size());
            hinges_.emplace_back();
        } else {
            slot = free_hinges_.back();
            free_hinges_.pop_back();
        }
    }
    hinges_[slot] = std::move(others);
}

}  // namespace korvale
