#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "random/engine.hpp"
#include "rank/mod61.hpp"

namespace korvale {
namespace {

// Long sums of the largest products a residue allows, where a missed fold
// would wrap 128 bits, against the same sum reduced after every product.
TEST(Mod61, DotSumsOfTheLargestProductsWithoutWrapping) {
    const std::uint64_t top = mod61::P - 1;
    for (std::size_t terms : {1u, 62u, 63u, 64u, 127u, 1000u}) {
        mod61::Dot sum;
        std::uint64_t step = 0;
        for (std::size_t t = 0; t < terms; ++t) {
            sum.add(top, top);
            step = mod61::add(step, mod61::mul(top, top));
        }
        EXPECT_EQ(sum.value(), step) << terms << " terms";
    }
    Engine engine = Engine::stream(7, 0);
    mod61::Dot sum;
    std::uint64_t step = 0;
    for (int t = 0; t < 5000; ++t) {
        const std::uint64_t a = engine.below(mod61::P), b = engine.below(mod61::P);
        sum.add(a, b);
        step = mod61::add(step, mod61::mul(a, b));
    }
    EXPECT_EQ(sum.value(), step);
}

// A row of sums folded only when the count says so stays exact.
TEST(Mod61, FoldCountKeepsARowBelowTwoTo128) {
    const std::uint64_t top = mod61::P - 1;
    std::vector<unsigned __int128> row(3, mod61::P - 1);
    std::vector<std::uint64_t> step(3, mod61::P - 1);
    mod61::FoldCount count;
    int folds = 0;
    for (int k = 0; k < 500; ++k) {
        for (std::size_t t = 0; t < row.size(); ++t) {
            row[t] += static_cast<unsigned __int128>(top) * top;
            step[t] = mod61::add(step[t], mod61::mul(top, top));
        }
        count.took(1);
        if (!count.fits(1)) {
            for (auto& x : row) x = mod61::reduce_wide(x);
            count.folded();
            ++folds;
        }
    }
    EXPECT_EQ(folds, 500 / mod61::products_between_folds);
    for (std::size_t t = 0; t < row.size(); ++t) EXPECT_EQ(mod61::reduce_wide(row[t]), step[t]);
}

}  // namespace
}  // namespace korvale
