// Arithmetic in the field of integers modulo the Mersenne prime
// P = 2^61 - 1, and sums of products held unreduced in 128 bits.
#pragma once

#include <cstdint>

namespace korvale::mod61 {

inline constexpr std::uint64_t P = (std::uint64_t{1} << 61) - 1;

// x mod P for x < 2^122: 2^61 = 1 (mod P), so the high and low 61-bit parts add.
inline std::uint64_t reduce(unsigned __int128 x) noexcept {
    std::uint64_t r = (static_cast<std::uint64_t>(x) & P) + static_cast<std::uint64_t>(x >> 61);
    r = (r & P) + (r >> 61);
    return r >= P ? r - P : r;
}
// x mod P for any 128-bit x: its 61-bit digits add.
inline std::uint64_t reduce_wide(unsigned __int128 x) noexcept {
    return reduce(static_cast<unsigned __int128>(static_cast<std::uint64_t>(x & P) +
                                                 static_cast<std::uint64_t>((x >> 61) & P) +
                                                 static_cast<std::uint64_t>(x >> 122)));
}
inline std::uint64_t mul(std::uint64_t a, std::uint64_t b) noexcept {
    return reduce(static_cast<unsigned __int128>(a) * b);
}
inline std::uint64_t sub(std::uint64_t a, std::uint64_t b) noexcept { return a >= b ? a - b : a + (P - b); }
inline std::uint64_t add(std::uint64_t a, std::uint64_t b) noexcept { return sub(a, P - b); }
// a^(P-2), the inverse of a != 0 (Fermat).
std::uint64_t inverse(std::uint64_t a) noexcept;

// The folding rule for sums of products of residues. A residue is below
// 2^61 and a product of two below 2^122, so a sum folded to a residue can
// take 63 more products and stay below 2^128 (63 * 2^122 + 2^61 < 2^128);
// then it must be folded again. The result mod P is the same whenever the
// folds happen.
inline constexpr unsigned products_between_folds = 63;

// One such sum.
class Dot {
public:
    void add(std::uint64_t a, std::uint64_t b) noexcept {
        if (unfolded_ == products_between_folds) {
            sum_ = reduce_wide(sum_);
            unfolded_ = 0;
        }
        sum_ += static_cast<unsigned __int128>(a) * b;
        ++unfolded_;
    }
    std::uint64_t value() const noexcept { return reduce_wide(sum_); }

private:
    unsigned __int128 sum_ = 0;
    unsigned unfolded_ = 0;
};

// The products taken by a row of such sums growing in step (a row minus
// multiples of pivot rows), whose entries are folded together.
class FoldCount {
public:
    // Whether `more` products per entry fit before the row must be folded.
    bool fits(unsigned more) const noexcept { return unfolded_ + more <= products_between_folds; }
    void took(unsigned products) noexcept { unfolded_ += products; }
    void folded() noexcept { unfolded_ = 0; }

private:
    unsigned unfolded_ = 0;
};

}  // namespace korvale::mod61
