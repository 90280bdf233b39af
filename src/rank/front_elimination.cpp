#include "rank/front_elimination.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <numeric>
#include <utility>

#include "core/failure.hpp"
#include "rank/mod61.hpp"

namespace korvale {

// The rows a front passes to its parent: their ids, ascending, and their
// values over the front's boundary (boundary nodes times d, one row after
// another).
struct FrontElimination::Contribution {
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> positions;
    std::vector<std::uint64_t> values;
};

// A row being assembled: its id and where its values come from.
struct FrontElimination::Source {
    std::uint32_t row;
    std::uint32_t from;   // 0: an edge; c + 1: waiting contribution c
    std::uint32_t index;  // in the front's edges, or in the contribution
};

// What every thread reads: the input, and the contributions waiting for
// their parents (added under the lock).
struct FrontElimination::Context {
    const EdgeList& edges;
    const AssemblyTree& tree;
    const RowValues& values;
    bool keep_pivots, record;
    std::vector<std::uint64_t> edge_start;  // per front, its edges in edge_list
    std::vector<std::uint32_t> edge_list;
    std::vector<std::vector<Contribution>> waiting;
    std::mutex waiting_lock;
};

// What one thread holds while it eliminates a front, kept from front to
// front (its capacity with it).
struct FrontElimination::Workspace {
    explicit Workspace(std::size_t positions) : block_of(positions, 0) {}
    std::vector<std::uint32_t> block_of;  // local block of a position, in the current front
    std::vector<Source> sources;
    std::vector<std::uint64_t> edge_values, pivots;
    std::vector<unsigned __int128> acc;
    std::vector<std::vector<std::uint64_t>> met_factors;  // with record: per row of a block
    std::vector<mod61::FoldCount> unfolded;
};

namespace {

// Rows reduced together against a front's earlier pivots, and pivots
// subtracted together in one pass over a row.
constexpr std::size_t block_rows = 8;
constexpr std::size_t pivot_group = 4;

// With a team, fronts of at least this much work (rows times width times
// pivots, in multiply-adds) take block_rows rows per thread in a block, and
// the block's rows are shared out once its earlier pivots span this much
// (times the rows) — a few hundred microseconds a thread, against tens for
// waking them.
constexpr double parallel_front_work = double(std::uint64_t{1} << 28);
constexpr std::size_t parallel_block_span = std::size_t{1} << 15;

// What eliminating a front of `rows` rows and `width` columns holds beside
// its children's contributions: its edges' values, at most one pivot per
// row, the block's accumulators and the column permutation both ways.
Bytes front_working_bytes(std::size_t rows, std::size_t width, std::size_t d, std::size_t threads) {
    return (Bytes(rows) * (2 * d) + Bytes(std::min(rows, width)) * width) * sizeof(std::uint64_t) +
           Bytes(width) * (Bytes(block_rows) * threads * sizeof(unsigned __int128) + 2 * sizeof(std::uint32_t));
}

double front_work(std::size_t rows, std::size_t width) {
    return static_cast<double>(rows) * static_cast<double>(std::min(rows, width)) * static_cast<double>(width);
}

// What each front receives: per front, the edges whose earlier node it
// eliminates, ascending, in compressed rows.
void edges_by_front(const EdgeList& edges, const AssemblyTree& tree, std::vector<std::uint64_t>& start,
                    std::vector<std::uint32_t>& list) {
    auto front_of_edge = [&](const Edge& e) {
        return tree.front_of[std::min(tree.position[e.i], tree.position[e.j])];
    };
    start.assign(tree.fronts.size() + 1, 0);
    for (const Edge& e : edges) ++start[front_of_edge(e) + 1];
    for (std::size_t f = 0; f < tree.fronts.size(); ++f) start[f + 1] += start[f];
    list.resize(edges.size());
    std::vector<std::uint64_t> next(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < edges.size(); ++e) list[next[front_of_edge(edges[e])]++] = static_cast<std::uint32_t>(e);
}

// A front's size as the elimination will meet it, at most: its rows (its
// edges and what its children pass up), its columns (its own and all), and
// the rows it passes up.
struct FrontSize {
    std::size_t rows, width, own, up;
};

std::vector<FrontSize> front_sizes(std::size_t d, const EdgeList& edges, const AssemblyTree& tree) {
    std::vector<std::uint64_t> edge_start;
    std::vector<std::uint32_t> edge_list;
    edges_by_front(edges, tree, edge_start, edge_list);
    std::vector<std::size_t> received(tree.fronts.size(), 0);
    std::vector<FrontSize> sizes(tree.fronts.size());
    for (std::size_t f = 0; f < tree.fronts.size(); ++f) {
        const auto& front = tree.fronts[f];
        const std::size_t own = std::size_t{front.count} * d, boundary = front.boundary.size() * d;
        const std::size_t rows = received[f] + (edge_start[f + 1] - edge_start[f]);
        sizes[f] = {rows, own + boundary, own, std::min(rows, boundary)};
        if (front.parent != AssemblyTree::none) received[front.parent] += sizes[f].up;
    }
    return sizes;
}

// How the fronts are shared among threads: whole subtrees (fronts first ..
// last: a front's subtree is contiguous in the tree's order, children
// first), each eliminated by one thread, largest first; then the fronts
// above them in order, on all threads a block at a time.
struct FrontSchedule {
    std::vector<std::pair<std::size_t, std::size_t>> subtrees;
    std::vector<std::size_t> rest;
};

// Starting from the roots, the heaviest subtree is split (its front joins
// the rest, its children become subtrees) while that shortens the estimated
// time: the subtrees' (at least the largest one, at least their share of
// the threads) plus the rest's (shared blocks run about 1.5 times faster on
// two threads).
FrontSchedule front_schedule(std::size_t d, const EdgeList& edges, const AssemblyTree& tree, ThreadTeam* team) {
    const std::size_t count = tree.fronts.size();
    FrontSchedule out;
    const std::vector<FrontSize> sizes = front_sizes(d, edges, tree);
    std::vector<double> own(count), below(count, 0.0);
    std::vector<std::size_t> first(count);  // of the subtree
    std::iota(first.begin(), first.end(), 0);
    std::vector<std::vector<std::size_t>> children(count);
    std::vector<std::size_t> heads;
    double total = 0.0;
    for (std::size_t f = 0; f < count; ++f) {
        own[f] = front_work(sizes[f].rows, sizes[f].width);
        total += own[f];
        below[f] += own[f];
        const std::uint32_t parent = tree.fronts[f].parent;
        if (parent == AssemblyTree::none) {
            heads.push_back(f);
            continue;
        }
        below[parent] += below[f];
        first[parent] = std::min(first[parent], first[f]);
        children[parent].push_back(f);
    }
    const std::size_t threads = team != nullptr && total >= parallel_front_work ? team->size() : 1;
    if (threads <= 1) {
        out.rest.resize(count);
        std::iota(out.rest.begin(), out.rest.end(), 0);
        return out;
    }
    const double share = 0.75 * static_cast<double>(threads);
    const auto estimate = [&](const std::vector<std::size_t>& subtrees, double rest) {
        double sum = 0.0, most = 0.0;
        for (std::size_t h : subtrees) {
            sum += below[h];
            most = std::max(most, below[h]);
        }
        return std::max(most, sum / static_cast<double>(threads)) + rest / share;
    };
    double rest = 0.0;
    std::vector<bool> above(count, false);
    for (;;) {
        const auto heaviest = std::max_element(heads.begin(), heads.end(),
                                               [&](std::size_t a, std::size_t b) { return below[a] < below[b]; });
        if (heaviest == heads.end() || children[*heaviest].empty()) break;
        const std::size_t h = *heaviest;
        std::vector<std::size_t> split(heads);
        split.erase(split.begin() + (heaviest - heads.begin()));
        split.insert(split.end(), children[h].begin(), children[h].end());
        if (estimate(split, rest + own[h]) >= estimate(heads, rest)) break;
        heads = std::move(split);
        rest += own[h];
        above[h] = true;
    }
    std::sort(heads.begin(), heads.end(), [&](std::size_t a, std::size_t b) { return below[a] > below[b]; });
    for (std::size_t h : heads) out.subtrees.emplace_back(first[h], h);
    for (std::size_t f = 0; f < count; ++f)
        if (above[f]) out.rest.push_back(f);
    return out;
}

}  // namespace

// One front's elimination, phase by phase: its rows assembled from its
// edges and its children's contributions, reduced in blocks, left-looking
// and in row order, and its pivots split into final ones and the rows
// passed up to its parent.
//
// Each row is reduced by the pivots made before it, then its first
// non-zero column (the front's own columns first) is its pivot. Rows and
// pivots are held in a column order where pivot k sits at position k;
// normalized to 1 there and zero at the earlier pivots' positions, pivot k
// touches positions k and on only, and one pass in pivot order clears them
// all. Rows go in blocks, and pivots in groups: the pivots made before a
// block are read once for all its rows, a group of them in one pass over a
// row.
class FrontElimination::FrontPass {
public:
    FrontPass(FrontElimination& owner, std::size_t f, Context& ctx, Workspace& w)
        : owner_(owner),
          ctx_(ctx),
          w_(w),
          d_(owner.d_),
          front_(ctx.tree.fronts[f]),
          factor_(owner.factors_[f]),
          received_(ctx.waiting[f]),
          f_(f) {}

    void run(InterruptPoll& poll, ThreadTeam* team) {
        assemble();
        // Threads share each block's rows for the reduction by the pivots
        // made before it: each row's arithmetic is its own, so the answers
        // do not depend on how the rows are shared.
        const std::size_t threads =
            team != nullptr && front_work(rows_, width_) >= parallel_front_work ? team->size() : 1;
        const Bytes working = front_working_bytes(rows_, width_, d_, threads) +
                              (ctx_.record ? Bytes(rows_) * std::min(rows_, width_) * sizeof(std::uint64_t) : Bytes(0));
        require_memory(working);
        load_edge_values();
        start(block_rows * threads);
        for (std::size_t s0 = 0; s0 < rows_; s0 += block_) {
            const std::size_t count = std::min(block_, rows_ - s0);
            if (!pending_.empty()) apply_pending(poll);
            pending_rows_ = pivot_row_.size();
            const std::size_t before = pivot_row_.size();
            reduce_by_earlier(s0, count, before, threads, poll, team);
            for (std::size_t r = 0; r < count; ++r) take_pivot(s0, r, count, before, poll);
        }
        if (!pending_.empty()) apply_pending(poll);
        std::vector<Contribution>().swap(received_);
        split_pivots();
    }

private:
    // The front's columns (its own nodes, then its boundary), and its rows
    // in row order; the rows are laid out in a block as it starts, from
    // their edges' values or the contributions (which stay where their
    // children left them).
    void assemble() {
        positions_.resize(front_.count);
        std::iota(positions_.begin(), positions_.end(), front_.first);
        positions_.insert(positions_.end(), front_.boundary.begin(), front_.boundary.end());
        for (std::size_t b = 0; b < positions_.size(); ++b) w_.block_of[positions_[b]] = static_cast<std::uint32_t>(b);
        width_ = positions_.size() * d_;
        own_ = std::size_t{front_.count} * d_;
        const std::uint64_t begin = ctx_.edge_start[f_], end = ctx_.edge_start[f_ + 1];
        w_.sources.clear();
        for (std::uint64_t t = begin; t < end; ++t)
            w_.sources.push_back({ctx_.edge_list[t], 0, static_cast<std::uint32_t>(t - begin)});
        for (std::size_t c = 0; c < received_.size(); ++c)
            for (std::size_t r = 0; r < received_[c].rows.size(); ++r)
                w_.sources.push_back({received_[c].rows[r], static_cast<std::uint32_t>(c + 1), static_cast<std::uint32_t>(r)});
        std::sort(w_.sources.begin(), w_.sources.end(), [](const Source& a, const Source& b) { return a.row < b.row; });
        rows_ = w_.sources.size();
    }

    void load_edge_values() {
        const std::uint64_t begin = ctx_.edge_start[f_], end = ctx_.edge_start[f_ + 1];
        w_.edge_values.resize((end - begin) * 2 * d_);
        for (std::uint64_t t = begin; t < end; ++t) {
            std::uint64_t* at = w_.edge_values.data() + (t - begin) * 2 * d_;
            ctx_.values(ctx_.edge_list[t], at, at + d_);
        }
    }

    // The column order (identity at first), the pivots, and a block's
    // accumulators.
    void start(std::size_t block) {
        block_ = block;
        perm_.resize(width_);
        where_.resize(width_);
        std::iota(perm_.begin(), perm_.end(), 0);
        std::iota(where_.begin(), where_.end(), 0);
        w_.pivots.clear();
        w_.pivots.reserve(std::min(rows_, width_) * width_);
        w_.acc.assign(block * width_, 0);
        w_.met_factors.resize(block);
        w_.unfolded.assign(block, mod61::FoldCount{});
    }

    // A new pivot's column swap reaches the earlier blocks' pivots at the
    // start of the next block (they are only read there), all of a block's
    // swaps in one pass over each row; the block's own rows and pivots take
    // it at once.
    void apply_pending(InterruptPoll& poll) {
        for (std::size_t k = 0; k < pending_rows_; ++k) {
            std::uint64_t* u = w_.pivots.data() + k * width_;
            for (const auto& [a, b] : pending_) std::swap(u[a], u[b]);
        }
        poll(pending_rows_ * pending_.size());
        pending_.clear();
    }

    // Lays a row out at the positions its columns hold now.
    void load_row(std::size_t r, const Source& src) {
        unsigned __int128* x = w_.acc.data() + r * width_;
        std::fill(x, x + width_, 0);
        const auto put = [&](std::size_t block_at, const std::uint64_t* v) {
            for (std::size_t a = 0; a < d_; ++a) x[where_[block_at * d_ + a]] = v[a];
        };
        if (src.from == 0) {
            const Edge& e = ctx_.edges[src.row];
            const std::uint64_t* v = w_.edge_values.data() + std::size_t{src.index} * 2 * d_;
            put(w_.block_of[ctx_.tree.position[e.i]], v);
            put(w_.block_of[ctx_.tree.position[e.j]], v + d_);
        } else {
            const Contribution& c = received_[src.from - 1];
            const std::uint64_t* v = c.values.data() + std::size_t{src.index} * c.positions.size() * d_;
            for (std::size_t b = 0; b < c.positions.size(); ++b) put(w_.block_of[c.positions[b]], v + b * d_);
        }
    }

    // Subtracts pivots k .. k + g - 1 from row r: their factors first, each
    // read at its position after the group's earlier ones, then all g in
    // one pass over the positions from k on.
    void subtract(std::size_t r, std::size_t k, std::size_t g) {
        unsigned __int128* x = w_.acc.data() + r * width_;
        const std::uint64_t* u[pivot_group];
        std::uint64_t minus[pivot_group] = {};
        bool any = false;
        for (std::size_t j = 0; j < g; ++j) {
            u[j] = w_.pivots.data() + (k + j) * width_;
            unsigned __int128 v = mod61::reduce_wide(x[k + j]);
            for (std::size_t i = 0; i < j; ++i) v += static_cast<unsigned __int128>(minus[i]) * u[i][k + j];
            const std::uint64_t a = mod61::reduce_wide(v);
            if (ctx_.record) w_.met_factors[r].push_back(a);
            minus[j] = a == 0 ? 0 : mod61::P - a;
            any = any || a != 0;
        }
        if (!any) return;
        if (g == pivot_group) {
            for (std::size_t t = k; t < width_; ++t)
                x[t] += static_cast<unsigned __int128>(minus[0]) * u[0][t] +
                        static_cast<unsigned __int128>(minus[1]) * u[1][t] +
                        static_cast<unsigned __int128>(minus[2]) * u[2][t] +
                        static_cast<unsigned __int128>(minus[3]) * u[3][t];
        } else {
            for (std::size_t j = 0; j < g; ++j)
                if (minus[j] != 0)
                    for (std::size_t t = k + j; t < width_; ++t) x[t] += static_cast<unsigned __int128>(minus[j]) * u[j][t];
        }
        w_.unfolded[r].took(static_cast<unsigned>(g));
        if (!w_.unfolded[r].fits(pivot_group)) {
            for (std::size_t t = k; t < width_; ++t) x[t] = mod61::reduce_wide(x[t]);
            w_.unfolded[r].folded();
        }
    }

    // Loads the block's rows and reduces them by the pivots made before it,
    // in chunks of block_rows, each claimed by one thread, which reads
    // those pivots once for them all.
    void reduce_by_earlier(std::size_t s0, std::size_t count, std::size_t before, std::size_t threads,
                           InterruptPoll& poll, ThreadTeam* team) {
        std::atomic<std::size_t> next_chunk{0};
        const auto reduce_chunks = [&](std::size_t, InterruptPoll& chunk_poll) {
            for (std::size_t c; (c = next_chunk.fetch_add(1)) * block_rows < count;) {
                const std::size_t first = c * block_rows, last = std::min(count, first + block_rows);
                for (std::size_t r = first; r < last; ++r) {
                    load_row(r, w_.sources[s0 + r]);
                    w_.met_factors[r].clear();
                    w_.unfolded[r].folded();
                }
                for (std::size_t k = 0; k < before; k += pivot_group) {
                    for (std::size_t r = first; r < last; ++r) subtract(r, k, std::min(pivot_group, before - k));
                    chunk_poll((last - first) * (width_ - k));
                }
            }
        };
        if (threads > 1 && (before + 1) * width_ >= parallel_block_span) team->run(threads, poll, reduce_chunks);
        else reduce_chunks(0, poll);
    }

    // Row r of the block: reduced by the block's own pivots so far, then
    // made a pivot at its first non-zero column, if any.
    void take_pivot(std::size_t s0, std::size_t r, std::size_t count, std::size_t before, InterruptPoll& poll) {
        for (std::size_t k = before; k < pivot_row_.size(); ++k) subtract(r, k, 1);
        const std::size_t met = pivot_row_.size();
        unsigned __int128* x = w_.acc.data() + r * width_;
        std::size_t lead = width_;  // the position of the first non-zero column
        for (std::size_t t = met; t < width_; ++t) {
            x[t] = mod61::reduce_wide(x[t]);
            if (x[t] != 0 && (lead == width_ || perm_[t] < perm_[lead])) lead = t;
        }
        std::uint64_t scale = 0;
        if (lead < width_) {
            // Move the pivot's column to position `met`, in every row held:
            // the pivots (the earlier blocks' ones later) and the block's rows.
            std::swap(perm_[met], perm_[lead]);
            where_[perm_[met]] = static_cast<std::uint32_t>(met);
            where_[perm_[lead]] = static_cast<std::uint32_t>(lead);
            for (std::size_t k = before; k < met; ++k) std::swap(w_.pivots[k * width_ + met], w_.pivots[k * width_ + lead]);
            pending_.emplace_back(static_cast<std::uint32_t>(met), static_cast<std::uint32_t>(lead));
            for (std::size_t q = 0; q < count; ++q) std::swap(w_.acc[q * width_ + met], w_.acc[q * width_ + lead]);
            scale = mod61::inverse(static_cast<std::uint64_t>(x[met]));
            w_.pivots.resize(w_.pivots.size() + width_);
            std::uint64_t* u = w_.pivots.data() + w_.pivots.size() - width_;
            std::fill(u, u + met, 0);
            for (std::size_t t = met; t < width_; ++t) u[t] = mod61::mul(static_cast<std::uint64_t>(x[t]), scale);
            pivot_row_.push_back(w_.sources[s0 + r].row);
        }
        if (ctx_.record) {
            factor_.step_row.push_back(w_.sources[s0 + r].row);
            factor_.step_met.push_back(static_cast<std::uint32_t>(met));
            factor_.step_scale.push_back(scale);
            factor_.factors.insert(factor_.factors.end(), w_.met_factors[r].begin(), w_.met_factors[r].end());
        }
        poll(8 + (met - before) * width_);
    }

    // Final pivots stay (in the front's column order); the others go to the
    // parent over the boundary.
    void split_pivots() {
        Contribution up;
        up.positions = front_.boundary;
        if (ctx_.keep_pivots) {  // sized once: growing would hold the old copy beside the new
            std::size_t finals = 0;
            for (std::size_t k = 0; k < pivot_row_.size(); ++k) finals += perm_[k] < own_;
            factor_.pivot_values.reserve(factor_.pivot_values.size() + finals * width_);
        }
        for (std::size_t k = 0; k < pivot_row_.size(); ++k) {
            const std::uint64_t* u = w_.pivots.data() + k * width_;
            if (perm_[k] < own_) {
                owner_.labels_[pivot_row_[k]] = 1;
                if (ctx_.keep_pivots) {
                    factor_.pivot_row.push_back(pivot_row_[k]);
                    factor_.pivot_col.push_back(perm_[k]);
                    const std::size_t at = factor_.pivot_values.size();
                    factor_.pivot_values.resize(at + width_);
                    for (std::size_t t = 0; t < width_; ++t) factor_.pivot_values[at + perm_[t]] = u[t];
                }
            } else {
                const std::size_t at = up.values.size();
                up.rows.push_back(pivot_row_[k]);
                up.values.resize(at + width_ - own_);
                for (std::size_t c = own_; c < width_; ++c) up.values[at + c - own_] = u[where_[c]];
            }
        }
        if (ctx_.record) factor_.all_pivot_rows = pivot_row_;
        if (ctx_.keep_pivots || ctx_.record)
            for (std::uint32_t p : positions_) factor_.nodes.push_back(ctx_.tree.order[p]);
        if (!up.rows.empty()) {
            if (front_.parent == AssemblyTree::none) internal_failure("a root front with a boundary");
            std::lock_guard lock(ctx_.waiting_lock);
            ctx_.waiting[front_.parent].push_back(std::move(up));
        }
    }

    FrontElimination& owner_;
    Context& ctx_;
    Workspace& w_;
    const std::size_t d_;
    const AssemblyTree::Front& front_;
    Factor& factor_;
    std::vector<Contribution>& received_;
    const std::size_t f_;
    std::vector<std::uint32_t> positions_;
    std::size_t width_ = 0, own_ = 0, rows_ = 0, block_ = 0;
    std::vector<std::uint32_t> perm_, where_;  // position -> column, column -> position
    std::vector<std::uint32_t> pivot_row_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending_;
    std::size_t pending_rows_ = 0;
};

FrontElimination::FrontElimination(std::size_t d, const EdgeList& edges, const AssemblyTree& tree,
                                   const RowValues& values, bool keep_pivots, bool record, InterruptPoll& poll,
                                   ThreadTeam* team)
    : d_(d), labels_(edges.size(), 0), factors_(tree.fronts.size()) {
    Context context{edges, tree, values, keep_pivots, record, {}, {}, {}, {}};
    context.waiting.resize(tree.fronts.size());
    edges_by_front(edges, tree, context.edge_start, context.edge_list);
    FrontSchedule schedule = front_schedule(d, edges, tree, team);
    if (!schedule.subtrees.empty()) {
        // Fronts made at once, in an order no one fixes, hold more than
        // fronts made in order: where that does not fit, one at a time.
        try {
            require_memory(concurrent_front_elimination_bytes(d, edges, tree, keep_pivots, record, team->size()));
        } catch (const MemoryShortage&) {
            schedule = front_schedule(d, edges, tree, nullptr);
        }
    }
    // Independent subtrees first, each on one thread (taken largest first by
    // whichever thread is free), then the fronts above them in order, their
    // blocks shared among the threads.
    if (!schedule.subtrees.empty()) {
        std::atomic<std::size_t> next{0};
        team->run(team->size(), poll, [&](std::size_t, InterruptPoll& own_poll) {
            Workspace w(tree.order.size());
            for (std::size_t s; (s = next.fetch_add(1)) < schedule.subtrees.size();) {
                const auto [first, last] = schedule.subtrees[s];
                for (std::size_t f = first; f <= last; ++f) FrontPass(*this, f, context, w).run(own_poll, nullptr);
            }
        });
    }
    Workspace w(tree.order.size());
    for (std::size_t f : schedule.rest) FrontPass(*this, f, context, w).run(poll, team);
    rank_ = static_cast<std::uint64_t>(std::count(labels_.begin(), labels_.end(), 1));
}

std::vector<std::uint64_t> FrontElimination::null_vector(std::vector<std::uint64_t> x, std::size_t prefix,
                                                         InterruptPoll& poll) const {
    std::vector<std::size_t> column;
    for (std::size_t f = factors_.size(); f-- > 0;) {
        const Factor& factor = factors_[f];
        if (factor.pivot_row.empty()) continue;
        column.resize(factor.nodes.size() * d_);
        for (std::size_t b = 0; b < factor.nodes.size(); ++b)
            for (std::size_t a = 0; a < d_; ++a) column[b * d_ + a] = std::size_t{factor.nodes[b]} * d_ + a;
        const std::size_t width = column.size();
        for (std::size_t k = factor.pivot_row.size(); k-- > 0;) {
            if (factor.pivot_row[k] >= prefix) continue;
            const std::uint64_t* u = factor.pivot_values.data() + k * width;
            const std::size_t pivot = factor.pivot_col[k];
            mod61::Dot sum;
            for (std::size_t t = 0; t < width; ++t)
                if (t != pivot && u[t] != 0) sum.add(u[t], x[column[t]]);
            x[column[pivot]] = mod61::sub(0, sum.value());
        }
        poll(8 + factor.pivot_values.size());
    }
    return x;
}

std::vector<std::uint64_t> FrontElimination::left_null_vector(std::vector<std::uint64_t> omega,
                                                              InterruptPoll& poll) const {
    for (std::size_t f = factors_.size(); f-- > 0;) {
        const Factor& factor = factors_[f];
        std::size_t end = factor.factors.size();
        for (std::size_t s = factor.step_row.size(); s-- > 0;) {
            const std::uint32_t r = factor.step_row[s];
            if (factor.step_scale[s] != 0) omega[r] = mod61::mul(omega[r], factor.step_scale[s]);
            const std::size_t met = factor.step_met[s], begin = end - met;
            const std::uint64_t w = omega[r];
            if (w != 0)
                for (std::size_t k = 0; k < met; ++k) {
                    const std::uint64_t a = factor.factors[begin + k];
                    if (a != 0) omega[factor.all_pivot_rows[k]] = mod61::sub(omega[factor.all_pivot_rows[k]], mod61::mul(a, w));
                }
            end = begin;
        }
        poll(8 + factor.factors.size());
    }
    return omega;
}

namespace {

// What the fronts hold, made in order as one thread makes them: what is
// kept (the final pivots, the recorded factors), the contributions waiting
// for their parents, and the front being eliminated (its rows, pivots and
// accumulators, with `threads` sharing its blocks when large); the largest
// sum of the three. And for threads eliminating subtrees at once, in any
// order: everything kept, everything ever passed up, and the largest front.
struct FrontBytes {
    Bytes peak, kept, passed, largest;
};

FrontBytes front_bytes(std::size_t d, const EdgeList& edges, const AssemblyTree& tree, bool keep_pivots, bool record,
                       std::size_t threads) {
    const std::vector<FrontSize> sizes = front_sizes(d, edges, tree);
    std::vector<Bytes> received(tree.fronts.size(), Bytes(0));
    FrontBytes out;
    Bytes waiting(0);
    for (std::size_t f = 0; f < tree.fronts.size(); ++f) {
        const FrontSize& z = sizes[f];
        const std::size_t pivots = std::min(z.rows, z.width);
        const Bytes working =
            front_working_bytes(z.rows, z.width, d, front_work(z.rows, z.width) >= parallel_front_work ? threads : 1);
        if (working.value() > out.largest.value()) out.largest = working;
        if (record) out.kept += Bytes(z.rows) * pivots * sizeof(std::uint64_t) + Bytes(z.rows) * 24;
        const Bytes now = out.kept + waiting + working;
        if (now.value() > out.peak.value()) out.peak = now;
        waiting = Bytes(waiting.value() - received[f].value());
        if (keep_pivots) out.kept += Bytes(std::min(z.rows, z.own)) * z.width * sizeof(std::uint64_t) + Bytes(z.width) * 4;
        const Bytes passed = Bytes(z.up) * ((z.width - z.own) * sizeof(std::uint64_t) + sizeof(std::uint32_t));
        waiting += passed;
        out.passed += passed;
        if (tree.fronts[f].parent != AssemblyTree::none) received[tree.fronts[f].parent] += passed;
    }
    return out;
}

}  // namespace

// Beside the fronts: per front its records and waiting list, per edge its
// place in its front's list and its label, per thread a local block for
// each position and one row's two blocks.
Bytes front_records_bytes(std::size_t d, const EdgeList& edges, const AssemblyTree& tree, std::size_t threads) {
    return (Bytes(d) * (2 * sizeof(std::uint64_t)) + Bytes(tree.order.size()) * sizeof(std::uint32_t)) * threads +
           Bytes(tree.fronts.size()) * (sizeof(FrontElimination::Factor) + 48) +
           Bytes(edges.size()) * (sizeof(std::uint32_t) + sizeof(std::uint8_t));
}

Bytes front_elimination_bytes(std::size_t d, const EdgeList& edges, const AssemblyTree& tree, bool keep_pivots,
                              bool record, std::size_t threads) {
    return front_bytes(d, edges, tree, keep_pivots, record, threads).peak + front_records_bytes(d, edges, tree, 1);
}

Bytes concurrent_front_elimination_bytes(std::size_t d, const EdgeList& edges, const AssemblyTree& tree,
                                         bool keep_pivots, bool record, std::size_t threads) {
    const FrontBytes z = front_bytes(d, edges, tree, keep_pivots, record, threads);
    const Bytes at_once = z.kept + z.passed + z.largest * threads;
    return (at_once.value() > z.peak.value() ? at_once : z.peak) + front_records_bytes(d, edges, tree, threads);
}

double front_elimination_work(std::size_t d, const EdgeList& edges, const AssemblyTree& tree) {
    double work = 0.0;
    for (const FrontSize& z : front_sizes(d, edges, tree)) work += front_work(z.rows, z.width);
    return work;
}

}  // namespace korvale
