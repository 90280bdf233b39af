// Arithmetic modulo 2^61 - 1 against plain 128-bit remainders, and the exact
// tracker on rows with planted dependencies, including ones that floating
// point cannot see.
#include <gtest/gtest.h>

#include "core/failure.hpp"
#include "random/engine.hpp"
#include "rank/modular_rank.hpp"

namespace korvale {
namespace {

using mod61::P;

// Every pair of edge values and 200 random residues is checked against the remainder of the exact
// 128-bit product, which cannot overflow since each factor is below 2^61.
TEST(Mod61, MatchesRemaindersAtTheEdges) {
    const std::uint64_t edge[] = {0, 1, 2, P - 2, P - 1, (std::uint64_t{1} << 60), (std::uint64_t{1} << 32) + 7};
    Engine engine(3);
    std::vector<std::uint64_t> values(std::begin(edge), std::end(edge));
    for (int t = 0; t < 200; ++t) values.push_back(engine.below(P));
    for (std::uint64_t a : values)
        for (std::uint64_t b : values) {
            const auto product = static_cast<unsigned __int128>(a) * b;
            ASSERT_EQ(mod61::mul(a, b), static_cast<std::uint64_t>(product % P));
            // Adding P before subtracting keeps the reference nonnegative when b > a: a = 0, b = 1
            // gives P - 1.
            ASSERT_EQ(mod61::sub(a, b), static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) + P - b) % P));
        }
    // Zero has no inverse, so only nonzero values must give 1 on multiplying back.
    for (std::uint64_t a : values)
        if (a != 0) ASSERT_EQ(mod61::mul(a, mod61::inverse(a)), 1u);
    // The largest value reduce() accepts.
    const unsigned __int128 top = static_cast<unsigned __int128>(P - 1) * (P - 1);
    EXPECT_EQ(mod61::reduce(top), static_cast<std::uint64_t>(top % P));
}

// Turns a full row into the column-value list the tracker takes, dropping zeros; an all-zero row
// becomes an empty list.
std::vector<ModularEntry> dense(const std::vector<std::uint64_t>& row) {
    std::vector<ModularEntry> out;
    for (std::size_t c = 0; c < row.size(); ++c)
        if (row[c] != 0) out.push_back({c, row[c]});
    return out;
}

TEST(ModularRankTracker, FindsPlantedDependencies) {
    Engine engine(9);
    for (std::size_t width : {1u, 5u, 40u}) {
        ModularRankTracker tracker(width);
        std::vector<std::vector<std::uint64_t>> accepted;
        for (int t = 0; t < 200; ++t) {
            std::vector<std::uint64_t> row(width, 0);
            // Combinations begin once two rows are accepted, on every third row; each term is
            // reduced at once, as a product plus a residue stays below 2P.
            const bool combination = accepted.size() >= 2 && t % 3 == 0;
            if (combination) {
                // a random combination of accepted rows: always dependent
                for (const auto& a : accepted) {
                    const std::uint64_t f = engine.below(P);
                    for (std::size_t c = 0; c < width; ++c) row[c] = (row[c] + mod61::mul(f, a[c])) % P;
                }
            } else {
                // A sparse random row from a random column, stepping 1 to 3 columns; it may still
                // be dependent, which the rank check below allows.
                for (std::size_t c = engine.below(width); c < width; c += 1 + engine.below(3)) row[c] = engine.below(P);
            }
            const std::size_t before = tracker.rank();
            const bool independent = tracker.add_row(dense(row));
            if (combination) ASSERT_FALSE(independent);
            // The rank grows by exactly one for an independent row and not at all otherwise; the
            // bool adds as 0 or 1.
            ASSERT_EQ(tracker.rank(), before + independent);
            if (independent) accepted.push_back(row);
        }
        // 200 mostly random rows far outnumber 40 columns, so the rank is expected to reach the
        // width.
        EXPECT_EQ(tracker.rank(), width);  // random rows fill every column eventually
    }
}

TEST(ModularRankTracker, RowsOfferedTogetherAnswerAsOneByOne) {
    // Sparse rows that fill in, planted combinations and repeats, empty
    // rows, and blocks of every size: the same answers, factors, pivots and
    // basis (its null vectors) as offering the rows one at a time.
    Engine engine(12);
    for (std::size_t width : {1u, 3u, 12u, 90u}) {
        ModularRankTracker one(width), together(width);
        one.record_factors();
        together.record_factors();
        std::vector<std::vector<ModularEntry>> offered;
        for (int t = 0; t < 400; ++t) {
            std::vector<std::uint64_t> row(width, 0);
            // Both picks may be the same row, giving twice it; when t % 11 == 5 also holds, the
            // combination wins over the empty row.
            if (t % 7 == 3 && !offered.empty()) {  // a combination of two earlier rows
                for (const auto* earlier : {&offered[engine.below(offered.size())], &offered[engine.below(offered.size())]})
                    for (const ModularEntry& e : *earlier) row[e.column] = mod61::add(row[e.column], e.value);
            } else if (t % 11 != 5) {  // else empty
                const std::size_t start = engine.below(width);
                for (std::size_t c = start; c < width && c < start + 4; c += 1 + engine.below(2)) row[c] = engine.below(P);
            }
            offered.push_back(dense(row));
        }
        InterruptPoll poll;
        for (std::size_t start = 0; start < offered.size();) {
            // Blocks run from one row to rows_at_once(), cut at the end of the list; the answer
            // buffer has block slots, so rows_at_once() must not exceed block.
            const std::size_t count = std::min<std::size_t>(1 + engine.below(together.rows_at_once()), offered.size() - start);
            char independent[ModularRankTracker::block];
            together.add_rows(offered.data() + start, count, independent, poll);
            for (std::size_t i = 0; i < count; ++i) {
                const bool alone = one.add_row(offered[start + i]);
                ASSERT_EQ(bool(independent[i]), alone) << "row " << start + i << " width " << width;
                // last_factors() and last_pivot() describe only the latest single row, so each
                // comparison follows that row's add_row, while factors_of(i) and pivot_of(i) index
                // within the current block.
                ASSERT_EQ(together.factors_of(i).size(), one.last_factors().size());
                for (std::size_t f = 0; f < one.last_factors().size(); ++f) {
                    ASSERT_EQ(together.factors_of(i)[f].row, one.last_factors()[f].row);
                    ASSERT_EQ(together.factors_of(i)[f].value, one.last_factors()[f].value);
                }
                if (alone) ASSERT_EQ(together.pivot_of(i), one.last_pivot());
            }
            start += count;
        }
        // The same free values go to both trackers, so equal null vectors show that their bases
        // agree.
        std::vector<std::uint64_t> free(width);
        for (auto& v : free) v = engine.below(P);
        EXPECT_EQ(together.null_vector(free), one.null_vector(free));
        EXPECT_EQ(together.rank(), one.rank());
    }
}

TEST(ModularRankTracker, SeesDependenciesBeyondDoublePrecision) {
    // (1, 2^53 + 1) and (1, 2^53) are independent, though equal in doubles;
    // (2, 2^54 + 2) is twice the first and dependent.
    ModularRankTracker tracker(2);
    // 2^53 + 1 is the first integer a double cannot hold, so it rounds to 2^53, while modulo P the
    // two rows stay distinct.
    const std::uint64_t big = std::uint64_t{1} << 53;
    EXPECT_TRUE(tracker.add_row({{0, 1}, {1, big + 1}}));
    EXPECT_TRUE(tracker.add_row({{0, 1}, {1, big}}));
    ModularRankTracker other(2);
    EXPECT_TRUE(other.add_row({{0, 1}, {1, big + 1}}));
    // Entries come in column order 1 then 0; 2^54 + 2 is below P, so the row is exactly twice the
    // first. The empty row is the zero vector, dependent on anything.
    EXPECT_FALSE(other.add_row({{1, 2 * big + 2}, {0, 2}}));
    EXPECT_FALSE(other.add_row({}));
}

}  // namespace
}  // namespace korvale

namespace korvale {
namespace {

TEST(ModularRankTracker, NullVectorsAnnihilateEveryOfferedRow) {
    // Sparse rows over 30 columns, a third of them combinations of earlier
    // ones; the null vector keeps the given values off the pivots.
    Engine engine(4);
    ModularRankTracker tracker(30);
    std::vector<std::vector<std::uint64_t>> offered;
    for (int t = 0; t < 24; ++t) {
        std::vector<std::uint64_t> row(30, 0);
        if (t % 3 == 2) {
            for (const auto& a : offered) {
                // Each earlier row joins with a random factor half the time and factor zero
                // otherwise, so combinations differ in the rows they use.
                const std::uint64_t f = engine.below(2) ? engine.below(P) : 0;
                for (std::size_t c = 0; c < 30; ++c) row[c] = mod61::add(row[c], mod61::mul(f, a[c]));
            }
        } else {
            for (int k = 0; k < 4; ++k) row[engine.below(30)] = engine.below(P);
        }
        tracker.add_row(dense(row));
        offered.push_back(row);
    }
    std::vector<std::uint64_t> free(30);
    for (std::uint64_t& v : free) v = engine.below(P);
    const std::vector<std::uint64_t> x = tracker.null_vector(free);
    std::size_t kept = 0;
    // Non-pivot columns keep their free values and number 30 - rank; a pivot entry can also match
    // by chance, hence at least rather than equal.
    for (std::size_t c = 0; c < 30; ++c) kept += x[c] == free[c];
    EXPECT_GE(kept, 30 - tracker.rank());
    // Refused rows are checked too: as combinations of accepted rows they must vanish against x as
    // well.
    for (const auto& row : offered) {
        std::uint64_t dot = 0;
        for (std::size_t c = 0; c < 30; ++c) dot = mod61::add(dot, mod61::mul(row[c], x[c]));
        ASSERT_EQ(dot, 0u);
    }
    // A free vector of the wrong length, empty instead of 30 entries, is refused with
    // InternalFailure.
    EXPECT_THROW(tracker.null_vector({}), InternalFailure);
}

}  // namespace
}  // namespace korvale
