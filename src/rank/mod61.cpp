/*
 * Computes the inverse modulo P by raising a to P - 2 with square-and-multiply.
 */
#include "rank/mod61.hpp"

namespace korvale {

std::uint64_t mod61::inverse(std::uint64_t a) noexcept {
    std::uint64_t result = 1, power = a;
    // Reads the exponent's bits from lowest up; a = 0 yields 0.
    for (std::uint64_t e = P - 2; e != 0; e >>= 1) {
        if (e & 1) result = mul(result, power);
        power = mul(power, power);
    }
    return result;
}

}  // namespace korvale
