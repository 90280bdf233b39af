#include "rank/modular_rank.hpp"

#include <algorithm>

#include "core/failure.hpp"
#include "core/memory.hpp"

namespace korvale {

std::uint64_t mod61::inverse(std::uint64_t a) noexcept {
    std::uint64_t result = 1, power = a;
    for (std::uint64_t e = P - 2; e != 0; e >>= 1) {
        if (e & 1) result = mul(result, power);
        power = mul(power, power);
    }
    return result;
}

ModularRankTracker::ModularRankTracker(std::size_t ncols, std::size_t max_rows)
    : pivot_row_(ncols, 0), scratch_(checked_capacity(ncols, sizeof(unsigned __int128)), 0) {
    rows_.reserve(std::min(ncols, max_rows));
}

Bytes ModularRankTracker::fixed_bytes(std::size_t ncols, std::size_t max_rows) {
    return Bytes(ncols) * (sizeof(std::uint32_t) + sizeof(unsigned __int128)) +
           Bytes(std::min(ncols, max_rows)) * sizeof(BasisRow);
}

namespace {

// Basis rows subtracted together in one pass over the row being reduced,
// and the columns after the first one's pivot in which further rows may
// join it. A folded entry is below 2^61 and each product below 2^122, so an
// entry takes 63 products before it must be folded again.
constexpr std::size_t group_rows = 4;
constexpr std::size_t group_window = 8;
constexpr unsigned most_unfolded = 63;

// target[j] += sum over rows i < Rows of minus[i] * source[i][j], for j <
// count: one read and one write of each 16-byte entry for all the rows.
template <std::size_t Rows>
__attribute__((target_clones("arch=x86-64-v3", "default"))) void add_scaled_rows(unsigned __int128* __restrict target, const std::uint64_t* const* source,
                     const std::uint64_t* minus, std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) {
        unsigned __int128 sum = target[j];
        for (std::size_t i = 0; i < Rows; ++i) sum += static_cast<unsigned __int128>(minus[i]) * source[i][j];
        target[j] = sum;
    }
}

}  // namespace

bool ModularRankTracker::add_row(const std::vector<ModularEntry>& entries) {
    factors_.clear();
    if (entries.empty()) return false;
    std::size_t first = entries.front().column, last = first;
    for (const ModularEntry& e : entries) {
        scratch_[e.column] = e.value;
        first = std::min(first, e.column);
        last = std::max(last, e.column);
    }
    // Subtracting x * row adds (P - x) * row. The first non-zero column
    // decides the first row to subtract; the next columns' values depend on
    // it, so the rows pivoting in the few columns after it are found by
    // applying each row at once within that window, and then all of them
    // are applied beyond it in one pass. The arithmetic is exact: the
    // grouping changes the speed, never a value.
    unsigned unfolded = 0;
    std::size_t c = first;
    while (c <= last) {
        const std::uint64_t x = mod61::reduce_wide(scratch_[c]);
        scratch_[c] = x;
        if (x == 0) {
            ++c;
            continue;
        }
        if (pivot_row_[c] == 0) {
            keep(c, last);
            return true;
        }
        const std::size_t window_end = c + group_window;
        const std::uint64_t* values[group_rows];
        std::uint64_t minus[group_rows];
        std::size_t start[group_rows] = {}, end[group_rows] = {};  // each row's pivot column, one past its last
        std::size_t rows = 0, col = c;
        for (; col < window_end && col <= last && rows < group_rows; ++col) {
            const std::uint64_t v = col == c ? x : mod61::reduce_wide(scratch_[col]);
            scratch_[col] = v;
            if (v == 0) continue;
            if (pivot_row_[col] == 0) break;  // the main loop accepts the row there
            const BasisRow& b = rows_[pivot_row_[col] - 1];
            if (record_factors_) factors_.push_back({pivot_row_[col] - 1, v});
            values[rows] = b.values.data();
            minus[rows] = mod61::P - v;
            start[rows] = col;
            end[rows] = col + b.values.size();
            scratch_[col] = 0;  // v - v * 1
            for (std::size_t t = col + 1; t < std::min(window_end, end[rows]); ++t)
                scratch_[t] += static_cast<unsigned __int128>(minus[rows]) * values[rows][t - col];
            last = std::max(last, end[rows] - 1);
            work_ += b.values.size();
            ++rows;
        }
        // Beyond the window: the rows together, in stretches that end where
        // a row does (rows ordered by their ends, each stretch taking the
        // rows that reach into it).
        std::size_t order[group_rows];
        for (std::size_t i = 0; i < rows; ++i) {
            std::size_t j = i;
            for (; j > 0 && end[order[j - 1]] > end[i]; --j) order[j] = order[j - 1];
            order[j] = i;
        }
        std::size_t from_column = window_end;
        for (std::size_t s = 0; s < rows; ++s) {
            const std::size_t to_column = end[order[s]];
            if (to_column <= from_column) continue;
            const std::uint64_t* from[group_rows];
            std::uint64_t factor[group_rows];
            for (std::size_t i = s; i < rows; ++i) {
                from[i - s] = values[order[i]] + (from_column - start[order[i]]);
                factor[i - s] = minus[order[i]];
            }
            unsigned __int128* target = scratch_.data() + from_column;
            const std::size_t count = to_column - from_column;
            switch (rows - s) {
                case 1: add_scaled_rows<1>(target, from, factor, count); break;
                case 2: add_scaled_rows<2>(target, from, factor, count); break;
                case 3: add_scaled_rows<3>(target, from, factor, count); break;
                default: add_scaled_rows<group_rows>(target, from, factor, count); break;
            }
            from_column = to_column;
        }
        c = col;
        unfolded += static_cast<unsigned>(rows);
        if (unfolded + group_rows > most_unfolded) {
            for (std::size_t t = c; t <= last; ++t) scratch_[t] = mod61::reduce_wide(scratch_[t]);
            work_ += last - c + 1;
            unfolded = 0;
        }
    }
    return false;
}

// Moves scratch[first..last] into the basis, scaled so that its pivot is 1,
// and leaves the scratch row zero.
void ModularRankTracker::keep(std::size_t first, std::size_t last) {
    const std::size_t width = last - first + 1;
    // The row's entries, in an allocation of their own with the allocator's
    // header beside them.
    constexpr std::size_t allocation_overhead = 16;
    const std::size_t bytes = checked_capacity(width, sizeof(std::uint64_t)) * sizeof(std::uint64_t) + allocation_overhead;
    // The basis grows row by row; past each doubling the headroom is checked
    // again, so that a dense fill-in ends in MemoryError rather than with the
    // process killed.
    if (stored_ + bytes > checked_) {
        const std::size_t next = std::max(2 * checked_, stored_ + bytes + small_request);
        require_memory(next - stored_);
        checked_ = next;
    }
    last_pivot_ = static_cast<std::uint64_t>(scratch_[first]);  // reduced by the scan
    const std::uint64_t scale = mod61::inverse(last_pivot_);
    BasisRow row{first, std::vector<std::uint64_t>(width)};
    for (std::size_t t = 0; t < width; ++t) {
        row.values[t] = mod61::mul(mod61::reduce_wide(scratch_[first + t]), scale);
        scratch_[first + t] = 0;
    }
    rows_.push_back(std::move(row));
    pivot_row_[first] = static_cast<std::uint32_t>(rows_.size());
    stored_ += bytes;
    work_ += width + 120;
}

std::vector<std::uint64_t> ModularRankTracker::null_vector(std::vector<std::uint64_t> x, std::size_t rows) const {
    if (x.size() != pivot_row_.size()) throw InternalFailure("null_vector: one value per column is needed");
    // Products below 2^122: 60 of them sum below 2^128 before a fold.
    constexpr std::size_t fold_every = 60;
    for (std::size_t c = x.size(); c-- > 0;) {
        if (pivot_row_[c] == 0 || pivot_row_[c] > rows) continue;
        const BasisRow& b = rows_[pivot_row_[c] - 1];
        unsigned __int128 sum = 0;
        for (std::size_t t = 1; t < b.values.size(); ++t) {
            sum += static_cast<unsigned __int128>(b.values[t]) * x[c + t];
            if (t % fold_every == 0) sum = mod61::reduce_wide(sum);
        }
        x[c] = mod61::sub(0, mod61::reduce_wide(sum));
    }
    return x;
}

}  // namespace korvale
