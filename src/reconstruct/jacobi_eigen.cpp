#include "reconstruct/jacobi_eigen.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "reconstruct/correct_rounding.hpp"
#include "core/interrupt.hpp"

namespace korvale {

namespace {

constexpr double convergence_threshold = 1e-12;
constexpr double equal_diagonal_threshold = 1e-15;
constexpr double fixed_angle = 0.7853981633974483;  // pi/4

// Two doubles at a time: the vector registers every 64-bit target has.
using Pair = double __attribute__((vector_size(16)));
using PairBits = std::int64_t __attribute__((vector_size(16)));

inline Pair magnitudes(const double* at) {
    Pair v;
    std::memcpy(&v, at, sizeof v);
    return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & std::numeric_limits<std::int64_t>::max());
}

// The largest |row[j]| for j in [from, to) and the first j holding it;
// 0.0 and `none` when nothing beats 0.0 (NaN never does). The maximum is
// taken lane by lane first (max is exact, so in any order), then found.
double row_maximum(const double* row, std::size_t from, std::size_t to, std::size_t none, std::size_t& at) {
    Pair a = {0.0, 0.0}, b = {0.0, 0.0};
    std::size_t j = from;
    for (; j + 4 <= to; j += 4) {
        const Pair x = magnitudes(row + j), y = magnitudes(row + j + 2);
        a = x > a ? x : a;
        b = y > b ? y : b;
    }
    a = b > a ? b : a;
    double best = a[1] > a[0] ? a[1] : a[0];
    for (; j < to; ++j) {
        const double m = std::fabs(row[j]);
        best = m > best ? m : best;
    }
    at = none;
    if (!(best > 0.0)) return best;
    const Pair target = {best, best};
    for (j = from; j + 4 <= to; j += 4) {
        const PairBits hit = (magnitudes(row + j) == target) | (magnitudes(row + j + 2) == target);
        if ((hit[0] | hit[1]) != 0) break;
    }
    while (std::fabs(row[j]) != best) ++j;
    at = j;
    return best;
}

// Finds the element that the row-major strict-greater scan of the strict
// upper triangle would pick, without scanning it: a rotation in the (p, q)
// plane changes only rows p and q and the entries (k, p), (k, q) of the
// rows above, so each row keeps its largest |A[i][j]| and the first column
// holding it, and each block of rows its best row.
//
// A row's maximum may shrink when its best entry changes; the row is then
// stale and its old value stays as an upper bound on its maximum, rescanned
// only when that bound wins.
class PivotSearch {
public:
    explicit PivotSearch(const Matrix& a)
        : a_(a), n_(a.rows), block_(block_size(a.rows)), blocks_((a.rows + block_ - 1) / block_),
          value_(blocks_ * block_, 0.0), col_(value_.size(), 0), stale_(value_.size(), 0),
          block_value_(blocks_), block_row_(blocks_), block_dirty_(blocks_, 0) {
        for (std::size_t i = 0; i < n_; ++i) rescan(i);
        for (std::size_t b = 0; b < blocks_; ++b) refresh(b);
        dirty_.clear();
    }

    // The pivot (p, q) and its magnitude; (0, 1) and 0.0 when none beats 0.
    double find(std::size_t& p, std::size_t& q) {
        for (const std::size_t b : dirty_) refresh(b);
        dirty_.clear();
        for (;;) {
            // The first block holding the largest value; rows of earlier
            // blocks come first in the scan's order.
            double best = 0.0;
            std::size_t winner = blocks_;
            for (std::size_t b = 0; b < blocks_; ++b)
                if (block_value_[b] > best) {
                    best = block_value_[b];
                    winner = b;
                }
            if (winner == blocks_) break;
            const std::size_t w = block_row_[winner];
            if (!stale_[w]) {
                p = w;
                q = col_[w];
                return best;
            }
            rescan(w);
            dirty_.clear();
            refresh(winner);
        }
        p = 0;
        q = 1;
        return 0.0;
    }

    void rescan(std::size_t i) {
        std::size_t at;
        value_[i] = row_maximum(a_.row(i), i + 1, n_, 0, at);
        col_[i] = at;
        stale_[i] = 0;
        touch(i);
    }

    // Entry (k, j) of row k, j > k, has just been set to value (passed in
    // by the rotation, which holds it, instead of read back from a column).
    void note_change(std::size_t k, std::size_t j, double value) {
        const double m = std::fabs(value);
        double& best = value_[k];
        if (m < best && col_[k] != j) return;  // the common case: nothing to do
        if (stale_[k]) {
            if (m > best) raise(k, m);  // still an upper bound
        } else if (best > 0.0 && col_[k] == j) {
            if (m < best || m != m) stale_[k] = 1;  // keeps the old value as the bound
            else if (m > best) raise(k, m);         // still the first maximum
        } else if (m > best || (m == best && best > 0.0 && j < col_[k])) {
            col_[k] = j;
            if (m > best) raise(k, m);
        }
    }

    // note_change(k, p, vp) then note_change(k, q, vq), with one test for
    // the common case in which neither does anything.
    void note_pair(std::size_t k, std::size_t p, double vp, std::size_t q, double vq) {
        const double best = value_[k];
        const std::size_t col = col_[k];
        if (std::fabs(vp) < best && std::fabs(vq) < best && col != p && col != q) return;
        note_change(k, p, vp);
        note_change(k, q, vq);
    }

private:
    // About the square root of n: a refresh scans a block, a search the
    // blocks.
    static std::size_t block_size(std::size_t n) {
        std::size_t b = 8;
        while (b * b < n) b *= 2;
        return b;
    }

    void raise(std::size_t k, double m) {
        value_[k] = m;
        touch(k);
    }

    void touch(std::size_t i) {
        const std::size_t b = i / block_;
        if (!block_dirty_[b]) {
            block_dirty_[b] = 1;
            dirty_.push_back(b);
        }
    }

    // The block's best row: the largest value, the first row among equals.
    void refresh(std::size_t b) {
        std::size_t at;
        block_value_[b] = row_maximum(value_.data(), b * block_, (b + 1) * block_, b * block_, at);
        block_row_[b] = at;
        block_dirty_[b] = 0;
    }

    const Matrix& a_;
    std::size_t n_, block_, blocks_;
    std::vector<double> value_;     // per row: its maximum, or a bound when stale (0.0 past the last row)
    std::vector<std::size_t> col_;  // per row: the first column holding the maximum
    std::vector<char> stale_;
    std::vector<double> block_value_;      // per block: the largest value of its rows
    std::vector<std::size_t> block_row_;   // per block: the first row holding it
    std::vector<char> block_dirty_;
    std::vector<std::size_t> dirty_;  // blocks with a row rescanned or raised since they were refreshed
};

// mirrored[i]: row i equals column i bit for bit, so column i can be read
// along row i. A rotation in the (p, q) plane makes rows p and q so, and
// keeps every row that was.
std::vector<char> mirrored_rows(const Matrix& a) {
    const std::size_t n = a.rows;
    std::vector<char> mirrored(n, 1);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n && mirrored[i]; ++k)
            mirrored[i] = std::memcmp(a.row(i) + k, a.row(k) + i, sizeof(double)) == 0;
    return mirrored;
}

struct Rotation {
    double c, s;
};

// The rotation in the (p, q) plane that zeroes A[p][q].
Rotation rotation_for(const Matrix& a, std::size_t p, std::size_t q) {
    const double app = a(p, p), aqq = a(q, q), apq = a(p, q);
    const double diff = aqq - app;
    const double theta = std::fabs(diff) < equal_diagonal_threshold ? fixed_angle : cr_atan((apq + apq) / diff) * 0.5;
    const CosSin r = cr_cos_sin(theta);
    return {r.cos, r.sin};
}

// (x, y) := (c x - s y, c y + s x), element by element; x and y may be the
// outputs themselves.
void rotate_pair(const double* x, const double* y, double* out_x, double* out_y, std::size_t n, Rotation r) {
    const double c = r.c, s = r.s;
    for (std::size_t k = 0; k < n; ++k) {
        const double xk = x[k], yk = y[k];
        out_x[k] = c * xk - s * yk;
        out_y[k] = c * yk + s * xk;
    }
}

// A := R^T A R, rows and columns p and q, with the search told of every
// entry changed above the diagonal. Rows p and q are computed whole (from
// themselves when they mirror their columns, else from copies of the
// columns), then copied into the columns.
void rotate_matrix(Matrix& a, std::vector<char>& mirrored, std::vector<double>& scratch, PivotSearch& search,
                   std::size_t p, std::size_t q, Rotation r) {
    const std::size_t n = a.rows;
    const double c = r.c, s = r.s;
    const double app = a(p, p), aqq = a(q, q), apq = a(p, q);
    double* row_p = a.row(p);
    double* row_q = a.row(q);
    const double* col_p = row_p;
    const double* col_q = row_q;
    if (!(mirrored[p] && mirrored[q])) {
        double* copy_p = scratch.data();
        double* copy_q = copy_p + n;
        for (std::size_t k = 0; k < n; ++k) {
            copy_p[k] = a(k, p);
            copy_q[k] = a(k, q);
        }
        col_p = copy_p;
        col_q = copy_q;
    }
    // A[k][p] c - A[k][q] s and A[k][q] c + A[k][p] s; entries p and q are
    // set below.
    rotate_pair(col_p, col_q, row_p, row_q, n, r);
    const double c2 = c * c, s2 = s * s, t = (s + s) * c;
    row_p[p] = (app * c2 - apq * t) + aqq * s2;
    row_q[q] = c2 * aqq + (t * apq + s2 * app);
    row_p[q] = 0.0;
    row_q[p] = 0.0;
    // Columns p and q take the rows' values; the rows above q change at
    // column p (above p) and column q, and the search hears of them row by
    // row in that order (rows p and q are rescanned after).
    for (std::size_t k = 0; k < p; ++k) {
        const double kp = row_p[k], kq = row_q[k];
        a(k, p) = kp;
        a(k, q) = kq;
        search.note_pair(k, p, kp, q, kq);
    }
    for (std::size_t k = p + 1; k < q; ++k) {
        const double kp = row_p[k], kq = row_q[k];
        a(k, p) = kp;
        a(k, q) = kq;
        search.note_change(k, q, kq);
    }
    for (std::size_t k = q + 1; k < n; ++k) {
        a(k, p) = row_p[k];
        a(k, q) = row_q[k];
    }
    mirrored[p] = mirrored[q] = 1;
}

// V := V R, on the rows p and q of V transposed.
void rotate_vectors(Matrix& vt, std::size_t p, std::size_t q, Rotation r) {
    rotate_pair(vt.row(p), vt.row(q), vt.row(p), vt.row(q), vt.cols, r);
}

// The diagonal of a in descending order, and the first `vectors` columns of
// V in that order. Stable insertion sort: a pair moves before its neighbour
// only when its value is strictly greater, so NaN never moves past one.
void sort_decomposition(const Matrix& a, const Matrix& vt, std::size_t vectors, EigenDecomposition& out) {
    const std::size_t n = a.rows;
    std::vector<std::pair<double, std::size_t>> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = {a(k, k), k};
    for (std::size_t i = 1; i < n; ++i) {
        const auto item = order[i];
        std::size_t j = i;
        for (; j > 0 && item.first > order[j - 1].first; --j) order[j] = order[j - 1];
        order[j] = item;
    }
    out.values.resize(n);
    const std::size_t copied = vectors < n ? vectors : n;
    out.vectors = Matrix(n, copied);
    for (std::size_t k = 0; k < n; ++k) {
        out.values[k] = order[k].first;
        if (k >= copied) continue;
        const double* column = vt.row(order[k].second);
        for (std::size_t i = 0; i < n; ++i) out.vectors(i, k) = column[i];
    }
}

}  // namespace

// Dense random symmetric matrices, the slowest finite inputs measured, need
// about 2.4 n^2 rotations; low-rank Gram matrices of points about 10 n.
std::uint64_t safety_rotation_limit(std::size_t n) {
    const std::uint64_t wide = n;
    const std::uint64_t limit = 32 * wide * wide;
    return limit < 500 ? 500 : limit;
}

EigenDecomposition jacobi_eigen(const Matrix& a0, std::uint64_t rotation_limit, std::size_t vectors) {
    const std::size_t n = a0.rows;
    if (rotation_limit == 0) rotation_limit = safety_rotation_limit(n);
    Matrix a = a0;
    // vt holds V transposed: rotating columns p and q of V touches two
    // contiguous rows here.
    Matrix vt(n, n);
    for (std::size_t i = 0; i < n; ++i) vt(i, i) = 1.0;
    std::vector<char> mirrored = mirrored_rows(a);

    EigenDecomposition out;
    InterruptPoll poll;
    PivotSearch search(a);
    std::vector<double> scratch(2 * n);
    while (out.rotations < rotation_limit) {
        std::size_t p, q;
        if (search.find(p, q) < convergence_threshold) break;
        const Rotation r = rotation_for(a, p, q);
        rotate_matrix(a, mirrored, scratch, search, p, q, r);
        rotate_vectors(vt, p, q, r);
        search.rescan(p);
        search.rescan(q);
        ++out.rotations;
        poll(16 * n);
    }
    sort_decomposition(a, vt, vectors, out);
    return out;
}

}  // namespace korvale
