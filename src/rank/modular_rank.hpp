// Exact incremental rank over the field of integers modulo the Mersenne
// prime P = 2^61 - 1: each offered row is tested for independence from the
// rows accepted before it, with no tolerance and no rounding.
//
// The accepted rows form an echelon basis: each is stored from its pivot
// (its first non-zero column, scaled to 1) to its last non-zero column, and
// no two share a pivot. A new row is reduced from its first column on; the
// first non-zero entry whose column holds no pivot proves it independent
// (it then joins the basis as it stands), and a row reduced to zero is
// dependent. Rows touch only the columns between their first and last
// non-zero entries, so sparse rows stay cheap while fill-in is small; once
// it is not, the same loop is a dense elimination, whose cost is reading
// the basis rows: rows offered together are reduced column by column in
// step, so that a basis row is read once for all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/interrupt.hpp"
#include "core/memory.hpp"
#include "rank/mod61.hpp"

namespace korvale {

struct ModularEntry {
    std::size_t column;
    std::uint64_t value;  // in 0..P-1
};

class ModularRankTracker {
public:
    // Records for max_rows basis rows are reserved up front (the rank never
    // exceeds the number of rows offered); the rows' entries are counted,
    // and checked against the memory available, as the basis grows.
    explicit ModularRankTracker(std::size_t ncols, std::size_t max_rows = 0);

    // The tracker's fixed state for ncols columns and max_rows rows: the
    // pivot table, the rows being reduced, the row records.
    static Bytes fixed_bytes(std::size_t ncols, std::size_t max_rows);

    // Whether the row (entries in any order, distinct columns) is
    // independent of the accepted rows; an independent row is accepted.
    bool add_row(const std::vector<ModularEntry>& entries);

    // Rows offered together, at most rows_at_once() of them: the answers (1 for
    // an accepted row, in independent[i]), the basis and what is recorded
    // are those of offering them one by one to add_row, in order, while
    // each basis row is read once for all the rows it reduces. poll hears
    // of the work column by column; an interrupt thrown there leaves the
    // tracker spent. rows_at_once() is how many to offer: `block`, or fewer
    // where that many rows of every column would hold more than block_bytes.
    static constexpr std::size_t block = 16;
    static constexpr std::size_t block_bytes = std::size_t{64} << 20;
    std::size_t rows_at_once() const noexcept { return rows_at_once_; }
    void add_rows(const std::vector<ModularEntry>* rows, std::size_t count, char* independent, InterruptPoll& poll);

    // Records, from now on, how each offered row was reduced: after add_row,
    // last_factors() lists the basis rows (numbered in acceptance order)
    // subtracted from it, each with its factor, in the order applied. The
    // offered row equals their sum when it was dependent, and their sum plus
    // last_pivot() times the new basis row when it was accepted. After
    // add_rows, factors_of(i) and pivot_of(i) say the same of row i. Costs
    // no more than the reduction itself.
    struct Factor {
        std::uint32_t row;
        std::uint64_t value;
    };
    void record_factors() noexcept { record_factors_ = true; }
    const std::vector<Factor>& last_factors() const noexcept { return factors_[0]; }
    std::uint64_t last_pivot() const noexcept { return pivots_[0]; }
    const std::vector<Factor>& factors_of(std::size_t i) const noexcept { return factors_[i]; }
    std::uint64_t pivot_of(std::size_t i) const noexcept { return pivots_[i]; }

    // A vector x with row . x = 0 for the first `rows` accepted rows (every
    // row offered before the next one was accepted): x takes the given
    // values (ncols of them) in the columns that hold none of their pivots
    // and is solved for in the others, from the last column down. Uniform
    // values give a uniformly random element of the null space. Costs one
    // pass over the basis.
    std::vector<std::uint64_t> null_vector(std::vector<std::uint64_t> free_values,
                                           std::size_t rows = static_cast<std::size_t>(-1)) const;

    std::size_t rank() const noexcept { return rows_.size(); }
    // Field operations done so far (for interrupt polls).
    std::uint64_t work() const noexcept { return work_; }

private:
    struct BasisRow {
        std::size_t first;
        std::vector<std::uint64_t> values;  // columns first .. first + size - 1; values[0] == 1
    };
    std::uint64_t keep(unsigned __int128* row, std::size_t first, std::size_t last);
    void number_in_offered_order(std::size_t base, const std::size_t* accepted, std::size_t count,
                                 std::size_t offered);

    std::size_t rows_at_once_;
    bool record_factors_ = false;
    std::vector<Factor> factors_[block];
    std::uint64_t pivots_[block] = {};

    std::vector<std::uint32_t> pivot_row_;  // per column: 1 + index of the row pivoting there, or 0
    std::vector<BasisRow> rows_;
    // The rows being reduced (rows_at_once rows of the columns), their entries
    // summed unreduced (each below 2^128) and reduced when the scan reaches
    // them; all zero between calls.
    std::vector<unsigned __int128> scratch_;
    std::size_t stored_ = 0;                // bytes held by the basis
    GrowthCheck growth_;
    std::uint64_t work_ = 0;
};

}  // namespace korvale
