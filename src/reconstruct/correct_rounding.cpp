#include "reconstruct/correct_rounding.hpp"

#include <cmath>

#include <mpfr.h>

namespace korvale {

namespace {

// Double-double numbers: hi + lo with |lo| <= ulp(hi) / 2. Every product
// is formed exactly by Dekker's splitting (no fused multiply-add).
struct DD {
    double hi, lo;
};

DD two_sum(double a, double b) {
    const double s = a + b, v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}
DD fast_two_sum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}
DD two_prod(double a, double b) {
    const double p = a * b;
    const double ca = 134217729.0 * a, ah = ca - (ca - a), al = a - ah;
    const double cb = 134217729.0 * b, bh = cb - (cb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
DD add(DD a, DD b) {
    DD s = two_sum(a.hi, b.hi);
    const DD t = two_sum(a.lo, b.lo);
    s = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(s.hi, s.lo + t.lo);
}
DD mul(DD a, DD b) {
    const DD p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = add(a, mul(b, {-q1, 0.0}));
    const double q2 = r.hi / b.hi;
    r = add(r, mul(b, {-q2, 0.0}));
    const double q3 = r.hi / b.hi;
    return add(fast_two_sum(q1, q2), {q3, 0.0});
}
DD neg(DD a) { return {-a.hi, -a.lo}; }

// a + b when they cannot cancel (|a| <= |b| / 2, same or opposite sign):
// the short form, relative error a few units of 2^-106.
DD add_small(DD a, DD b) {
    const DD s = two_sum(a.hi, b.hi);
    return fast_two_sum(s.hi, s.lo + (a.lo + b.lo));
}

// The double nearest an MPFR value, and a DD holding it to ~106 bits.
DD dd_of(mpfr_t v) {
    mpfr_t rest;
    mpfr_init2(rest, 256);
    const double hi = mpfr_get_d(v, MPFR_RNDN);
    mpfr_sub_d(rest, v, hi, MPFR_RNDN);
    const double lo = mpfr_get_d(rest, MPFR_RNDN);
    mpfr_clear(rest);
    return {hi, lo};
}

// Constants, computed once with MPFR at 256 bits.
struct Tables {
    static constexpr int series = 7;        // (-1)^k / (2k+1)! and (-1)^k / (2k)!, k < 7
    static constexpr int atan_terms = 7;    // (-1)^k / (2k+1), k < 7
    static constexpr int atan_points = 129;  // atan(j / 128), j = 0 .. 128
    static constexpr int sin_points = 53;    // sin and cos of j / 64, j = 0 .. 52 (past 0.8)
    DD sin_c[series], cos_c[series], atan_c[atan_terms], atan_at[atan_points], sin_at[sin_points],
        cos_at[sin_points], half_pi;

    Tables() {
        mpfr_t v, w;
        mpfr_init2(v, 256);
        mpfr_init2(w, 256);
        for (int k = 0; k < series; ++k) {
            mpfr_fac_ui(v, 2 * k + 1, MPFR_RNDN);
            mpfr_ui_div(v, 1, v, MPFR_RNDN);
            if (k % 2) mpfr_neg(v, v, MPFR_RNDN);
            sin_c[k] = dd_of(v);
            mpfr_fac_ui(v, 2 * k, MPFR_RNDN);
            mpfr_ui_div(v, 1, v, MPFR_RNDN);
            if (k % 2) mpfr_neg(v, v, MPFR_RNDN);
            cos_c[k] = dd_of(v);
        }
        for (int k = 0; k < atan_terms; ++k) {
            mpfr_set_si(v, k % 2 ? -1 : 1, MPFR_RNDN);
            mpfr_div_ui(v, v, 2 * k + 1, MPFR_RNDN);
            atan_c[k] = dd_of(v);
        }
        for (int j = 0; j < atan_points; ++j) {
            mpfr_set_ui(v, j, MPFR_RNDN);
            mpfr_div_ui(v, v, 128, MPFR_RNDN);
            mpfr_atan(v, v, MPFR_RNDN);
            atan_at[j] = dd_of(v);
        }
        for (int j = 0; j < sin_points; ++j) {
            mpfr_set_ui(w, j, MPFR_RNDN);
            mpfr_div_ui(w, w, 64, MPFR_RNDN);
            mpfr_sin(v, w, MPFR_RNDN);
            sin_at[j] = dd_of(v);
            mpfr_cos(v, w, MPFR_RNDN);
            cos_at[j] = dd_of(v);
        }
        mpfr_const_pi(v, MPFR_RNDN);
        mpfr_div_2ui(v, v, 1, MPFR_RNDN);
        half_pi = dd_of(v);
        mpfr_clear(v);
        mpfr_clear(w);
        mpfr_free_cache();
    }
};

const Tables& tables() {
    static const Tables t;  // thread-safe initialisation
    return t;
}

// Correctly rounded through MPFR: the function at 53 bits, rounded to
// nearest, is the double nearest the exact value.
double by_mpfr(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
    mpfr_t v;
    mpfr_init2(v, 53);
    mpfr_set_d(v, x, MPFR_RNDN);
    f(v, v, MPFR_RNDN);  // the arguments that reach here give normal results
    const double out = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    mpfr_free_cache();
    return out;
}

// The double nearest r when r's error is below 2^-75 |r| and that bound
// cannot move it across a rounding boundary; NaN otherwise (fall back).
double rounded_or_nan(DD r) {
    const double margin = std::fabs(r.hi) * 0x1p-75;
    const double low = r.hi + (r.lo - margin), high = r.hi + (r.lo + margin);
    return low == high ? low : NAN;
}

// c[first] + y c[first+1] + y^2 c[first+2] + ... in plain doubles, by
// Horner's rule on the high parts.
template <int N>
double tail(const DD (&c)[N], double y, int first) {
    double sum = c[N - 1].hi;
    for (int k = N - 2; k >= first; --k) sum = sum * y + c[k].hi;
    return sum;
}

// sin a and cos a for 0 <= a <= 0.8, to a relative error below 2^-82 each.
// a = j/64 + b with |b| <= 1/128 and b exact (Sterbenz: a and j/64 are
// within a factor of two when j > 0); then sin a = S cos b + C sin b and
// cos a = C cos b - S sin b with S, C the sine and cosine of j/64. With
// y = b^2 <= 2^-14, exact:
//   sin b = b (1 + y (-1/6 + w)),  w = y/120 - y^2/5040 + ... (to y^5/13!)
//   cos b = 1 + y (-1/2 + v),      v = y/24 - y^2/720 + ...   (to y^5/12!)
// w and v are below 2^-20.9 and 2^-18.6 and summed in doubles (within 2^-51
// of themselves relative: errors below 2^-71 and 2^-69.5), the first omitted
// terms below 2^-130; so 1 + y(..) is within 2^-83.5 of exact, and the
// products and sums in double-double add about 2^-104. Both sums add terms of one sign or,
// for sin a with b < 0, a term at most half the other (so at most one bit
// is lost to cancellation).
struct SinCos {
    DD sin, cos;
};

SinCos sin_cos(double a) {
    const Tables& t = tables();
    const int j = static_cast<int>(std::nearbyint(a * 64.0));
    const double b = a - j / 64.0;
    const DD y = two_prod(b, b);
    const DD ps = add_small({y.hi * tail(t.sin_c, y.hi, 2), 0.0}, t.sin_c[1]);
    const DD pc = two_sum(-0.5, y.hi * tail(t.cos_c, y.hi, 2));
    const DD sin_b = add_small(mul({b, 0.0}, mul(y, ps)), {b, 0.0});
    const DD cos_b = add_small(mul(y, pc), {1.0, 0.0});
    if (j == 0) return {sin_b, cos_b};
    const DD s = t.sin_at[j], c = t.cos_at[j];
    return {add(mul(s, cos_b), mul(c, sin_b)), add(mul(c, cos_b), neg(mul(s, sin_b)))};
}

// atan t for |t| <= 2^-8 (a little more is fine), relative error below
// 2^-85: t (1 + z (-1/3 + w)), z = t^2 <= 2^-16, w = z/5 - z^2/7 + ... (to
// z^6/13, the next term below 2^-115) below 2^-18.3 and summed in doubles.
DD atan_small(DD t) {
    const Tables& tb = tables();
    const DD z = mul(t, t);
    const DD pa = add_small({z.hi * tail(tb.atan_c, z.hi, 2), 0.0}, tb.atan_c[1]);
    return add_small(mul(t, mul(z, pa)), t);
}

}  // namespace

double cr_sin(double x) { return cr_cos_sin(x).sin; }

double cr_cos(double x) { return cr_cos_sin(x).cos; }

CosSin cr_cos_sin(double x) {
    if (std::isnan(x)) return {x, x};
    const double a = std::fabs(x);
    if (a > 0.8) return {by_mpfr(mpfr_cos, x), by_mpfr(mpfr_sin, x)};
    // x^2 / 2 is below half the gap under 1 when a < 2^-27, and x^3 / 6
    // below half the gap under x when a < 2^-26.
    if (a < 0x1p-27) return {1.0, x};
    const SinCos r = sin_cos(a);
    double sin = a < 0x1p-26 ? a : rounded_or_nan(r.sin);
    double cos = rounded_or_nan(r.cos);
    if (std::isnan(sin)) sin = by_mpfr(mpfr_sin, a);
    if (std::isnan(cos)) cos = by_mpfr(mpfr_cos, a);
    return {cos, std::copysign(sin, x)};
}

double cr_atan(double x) {
    if (std::isnan(x)) return x;
    const double a = std::fabs(x);
    const Tables& t = tables();
    // Beyond 2^60, pi/2 - atan(x) < 2^-60 is far below half an ulp of pi/2.
    if (a > 0x1p60) return std::copysign(t.half_pi.hi, x);
    if (a < 0x1p-27) return x;  // x^3 / 3 is below half the gap under x
    // atan(y) = atan(c) + atan((y - c) / (1 + y c)) with c = j/128 nearest
    // y, so |t| <= 2^-8 (plus rounding), for y = a, or for y = 1/a and then
    // atan(a) = pi/2 - atan(1/a), with t = (1 - a c) / (a + c). Numerators
    // and denominators are exact: a - c and 1 - a c by Sterbenz (a c lies
    // in [2/3, 2] when j > 0), the rest as double-double sums and products.
    DD r;
    if (a <= 1.0) {
        const int j = static_cast<int>(std::nearbyint(a * 128.0));
        const double c = j / 128.0;
        const DD tt = j == 0 ? DD{a, 0.0} : div({a - c, 0.0}, add({1.0, 0.0}, two_prod(a, c)));
        r = j == 0 ? atan_small(tt) : add(t.atan_at[j], atan_small(tt));
    } else {
        const int j = static_cast<int>(std::nearbyint(128.0 / a));
        const double c = j / 128.0;
        const DD ac = two_prod(a, c);
        const DD tt = div(two_sum(1.0 - ac.hi, -ac.lo), two_sum(a, c));
        const DD inverse = j == 0 ? atan_small(tt) : add(t.atan_at[j], atan_small(tt));
        r = add(t.half_pi, neg(inverse));
    }
    double out = rounded_or_nan(r);
    if (std::isnan(out)) out = by_mpfr(mpfr_atan, a);
    return std::copysign(out, x);
}

}  // namespace korvale
