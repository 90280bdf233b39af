#include "rank/modular_rank.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/failure.hpp"
#include "core/memory.hpp"

namespace korvale {

namespace {

std::size_t rows_at_once_for(std::size_t ncols) {
    const std::size_t row_bytes = std::max<std::size_t>(1, ncols) * sizeof(unsigned __int128);
    return std::clamp<std::size_t>(ModularRankTracker::block_bytes / row_bytes, 1, ModularRankTracker::block);
}

}  // namespace

ModularRankTracker::ModularRankTracker(std::size_t ncols, std::size_t max_rows)
    : rows_at_once_(rows_at_once_for(ncols)),
      pivot_row_(ncols, 0),
      scratch_(checked_capacity(ncols, rows_at_once_ * sizeof(unsigned __int128)) * rows_at_once_, 0) {
    rows_.reserve(std::min(ncols, max_rows));
}

Bytes ModularRankTracker::fixed_bytes(std::size_t ncols, std::size_t max_rows) {
    return Bytes(ncols) * (sizeof(std::uint32_t) + rows_at_once_for(ncols) * sizeof(unsigned __int128)) +
           Bytes(std::min(ncols, max_rows)) * sizeof(BasisRow);
}

namespace {

// target[u][j] += minus[u] * source[j] for u < Users and j < count: one
// read of the basis row for all the rows it reduces.
template <std::size_t Users>
__attribute__((target_clones("arch=x86-64-v3", "default"))) void add_scaled_row(
    unsigned __int128* const* target, const std::uint64_t* minus, const std::uint64_t* __restrict source,
    std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint64_t s = source[j];
        for (std::size_t u = 0; u < Users; ++u) target[u][j] += static_cast<unsigned __int128>(minus[u]) * s;
    }
}

// add_scaled_row for each number of rows reduced together, 1 to block.
using AddScaledRow = void (*)(unsigned __int128* const*, const std::uint64_t*, const std::uint64_t*, std::size_t);
template <std::size_t... Users>
constexpr std::array<AddScaledRow, sizeof...(Users) + 1> scaled_row_table(std::index_sequence<Users...>) {
    return {nullptr, &add_scaled_row<Users + 1>...};
}
constexpr auto scaled_row_for = scaled_row_table(std::make_index_sequence<ModularRankTracker::block>());

}  // namespace

bool ModularRankTracker::add_row(const std::vector<ModularEntry>& entries) {
    char independent = 0;
    InterruptPoll poll;
    add_rows(&entries, 1, &independent, poll);
    return independent != 0;
}

void ModularRankTracker::add_rows(const std::vector<ModularEntry>* offered, std::size_t count, char* independent,
                                  InterruptPoll& poll) {
    if (count > rows_at_once_) internal_failure("add_rows: at most rows_at_once() rows at once");
    // The rows are reduced column by column together: at each column every
    // row still open, in the order offered, is reduced there by the basis
    // row pivoting there (which an earlier row of the block may have just
    // become) or accepted, so each row meets exactly the basis rows, in
    // exactly the order, add_row would have shown it.
    const std::size_t ncols = pivot_row_.size();
    unsigned __int128* x[block] = {};
    std::size_t first[block] = {}, last[block] = {};
    mod61::FoldCount unfolded[block];
    bool open[block] = {};
    std::size_t column = ncols, end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = scratch_.data() + i * ncols;
        factors_[i].clear();
        independent[i] = 0;
        if (offered[i].empty()) continue;
        open[i] = true;
        first[i] = last[i] = offered[i].front().column;
        for (const ModularEntry& e : offered[i]) {
            x[i][e.column] = e.value;
            first[i] = std::min(first[i], e.column);
            last[i] = std::max(last[i], e.column);
        }
        column = std::min(column, first[i]);
        end = std::max(end, last[i] + 1);
    }
    const std::size_t base = rows_.size();
    std::size_t accepted[block], count_accepted = 0;  // the rows accepted, in the order they were
    for (; column < end; ++column) {
        unsigned __int128* users[block];
        std::uint64_t minus[block];
        std::size_t user_row[block];
        std::size_t count_users = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!open[i] || column < first[i]) continue;
            if (column > last[i]) {  // reduced to zero: dependent
                open[i] = false;
                continue;
            }
            const std::uint64_t v = mod61::reduce_wide(x[i][column]);
            x[i][column] = v;
            if (v == 0) continue;
            if (pivot_row_[column] == 0) {
                pivots_[i] = keep(x[i], column, last[i]);
                accepted[count_accepted++] = i;
                independent[i] = 1;
                open[i] = false;
                continue;
            }
            const std::uint32_t row = pivot_row_[column] - 1;
            if (record_factors_) factors_[i].push_back({row, v});
            x[i][column] = 0;  // v - v * 1
            users[count_users] = x[i] + column + 1;
            minus[count_users] = mod61::P - v;
            user_row[count_users] = i;
            ++count_users;
            last[i] = std::max(last[i], column + rows_[row].values.size() - 1);
            end = std::max(end, last[i] + 1);
        }
        if (count_users == 0) {
            poll(count);
            continue;
        }
        const BasisRow& b = rows_[pivot_row_[column] - 1];
        const std::size_t width = b.values.size() - 1;
        scaled_row_for[count_users](users, minus, b.values.data() + 1, width);
        work_ += width * count_users;
        poll(count + width * count_users);
        for (std::size_t u = 0; u < count_users; ++u) {
            const std::size_t i = user_row[u];
            unfolded[i].took(1);
            if (!unfolded[i].fits(1)) {
                for (std::size_t t = column + 1; t <= last[i]; ++t) x[i][t] = mod61::reduce_wide(x[i][t]);
                work_ += last[i] - column;
                unfolded[i].folded();
            }
        }
    }
    number_in_offered_order(base, accepted, count_accepted, count);
}

// Rows accepted in one add_rows call join the basis as their columns come,
// while add_row would have numbered them in the order offered: the new
// rows are renumbered so, with the factors that name them.
void ModularRankTracker::number_in_offered_order(std::size_t base, const std::size_t* accepted, std::size_t count,
                                                 std::size_t offered) {
    if (std::is_sorted(accepted, accepted + count)) return;
    std::size_t number[block];  // by order of acceptance: the row's number in offered order
    for (std::size_t k = 0; k < count; ++k)
        number[k] = base + static_cast<std::size_t>(std::count_if(accepted, accepted + count,
                                                                  [&](std::size_t i) { return i < accepted[k]; }));
    std::vector<BasisRow> moved(count);
    for (std::size_t k = 0; k < count; ++k) moved[number[k] - base] = std::move(rows_[base + k]);
    for (std::size_t k = 0; k < count; ++k) {
        rows_[base + k] = std::move(moved[k]);
        pivot_row_[rows_[base + k].first] = static_cast<std::uint32_t>(base + k + 1);
    }
    for (std::size_t i = 0; i < offered; ++i)
        for (Factor& f : factors_[i])
            if (f.row >= base) f.row = static_cast<std::uint32_t>(number[f.row - base]);
}

// Moves row[first..last] into the basis, scaled so that its pivot is 1, and
// leaves those entries zero; returns the pivot it had.
std::uint64_t ModularRankTracker::keep(unsigned __int128* source, std::size_t first, std::size_t last) {
    const std::size_t width = last - first + 1;
    // The row's entries, in an allocation of their own with the allocator's
    // header beside them.
    constexpr std::size_t allocation_overhead = 16;
    const std::size_t bytes = checked_capacity(width, sizeof(std::uint64_t)) * sizeof(std::uint64_t) + allocation_overhead;
    growth_.grow(stored_, bytes);
    const auto pivot = static_cast<std::uint64_t>(source[first]);  // reduced by the scan
    const std::uint64_t scale = mod61::inverse(pivot);
    BasisRow row{first, std::vector<std::uint64_t>(width)};
    for (std::size_t t = 0; t < width; ++t) {
        row.values[t] = mod61::mul(mod61::reduce_wide(source[first + t]), scale);
        source[first + t] = 0;
    }
    rows_.push_back(std::move(row));
    pivot_row_[first] = static_cast<std::uint32_t>(rows_.size());
    stored_ += bytes;
    work_ += width + 120;
    return pivot;
}

std::vector<std::uint64_t> ModularRankTracker::null_vector(std::vector<std::uint64_t> x, std::size_t rows) const {
    if (x.size() != pivot_row_.size()) internal_failure("null_vector: one value per column is needed");
    for (std::size_t c = x.size(); c-- > 0;) {
        if (pivot_row_[c] == 0 || pivot_row_[c] > rows) continue;
        const BasisRow& b = rows_[pivot_row_[c] - 1];
        mod61::Dot sum;
        for (std::size_t t = 1; t < b.values.size(); ++t) sum.add(b.values[t], x[c + t]);
        x[c] = mod61::sub(0, sum.value());
    }
    return x;
}

}  // namespace korvale
