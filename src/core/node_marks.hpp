// Per-node marks that are forgotten all at once by starting a new round:
// a set of nodes emptied in O(1), for searches that mark many small sets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvale {

class NodeMarks {
public:
    explicit NodeMarks(std::size_t n) : seen_(n, 0) {}
    void next_round() {
        if (++round_ == 0) {  // wrapped: forget every old mark
            std::fill(seen_.begin(), seen_.end(), 0);
            round_ = 1;
        }
    }
    // Marks x; whether it was unmarked in this round.
    bool mark(std::size_t x) {
        if (seen_[x] == round_) return false;
        seen_[x] = round_;
        return true;
    }
    bool marked(std::size_t x) const noexcept { return seen_[x] == round_; }

private:
    std::vector<std::uint32_t> seen_;
    std::uint32_t round_ = 0;
};

}  // namespace korvale
