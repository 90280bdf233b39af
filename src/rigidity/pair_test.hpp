// Whether two nodes keep their distance under a random infinitesimal motion
// at a point modulo P = 2^61 - 1: (p_u - p_v) . (x_u - x_v) = 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rank/mod61.hpp"

namespace korvale {

class PairTest {
public:
    // point and motion hold n d values, node by node; both must outlive the test.
    PairTest(std::size_t d, const std::vector<std::uint64_t>& point, const std::vector<std::uint64_t>& motion)
        : d_(d), point_(point.data()), motion_(motion.data()) {}

    std::size_t d() const noexcept { return d_; }
    std::uint64_t coordinate(std::size_t u, std::size_t a) const noexcept { return point_[u * d_ + a]; }
    std::uint64_t velocity(std::size_t u, std::size_t a) const noexcept { return motion_[u * d_ + a]; }

    bool implied(std::size_t u, std::size_t v) const noexcept {
        return implied_at(point_ + u * d_, motion_ + u * d_, point_ + v * d_, motion_ + v * d_, d_);
    }

    // Whether x is implied with every node of q.
    template <class Nodes>
    bool implied_with_all(std::size_t x, const Nodes& q) const noexcept {
        for (auto f : q)
            if (!implied(x, f)) return false;
        return true;
    }

    // The same test on rows of d values each.
    static bool implied_at(const std::uint64_t* pu, const std::uint64_t* xu, const std::uint64_t* pv,
                           const std::uint64_t* xv, std::size_t d) noexcept {
        mod61::Dot sum;
        for (std::size_t a = 0; a < d; ++a) sum.add(mod61::sub(pu[a], pv[a]), mod61::sub(xu[a], xv[a]));
        return sum.value() == 0;
    }

private:
    std::size_t d_;
    const std::uint64_t* point_;
    const std::uint64_t* motion_;
};

}  // namespace korvale
