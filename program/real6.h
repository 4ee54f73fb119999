// The 6-byte real of the real table and the object file: byte 0 is the
// exponent biased by 129 (0 means the value zero); bytes 1 to 5 are a
// little-endian 40-bit field whose low 39 bits are the fraction and whose top
// bit is the sign. Value: (-1)^s * 2^(e - 129) * (1 + f / 2^39).
// In memory reals are doubles; every double converts to the nearest Real6.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

using Real6 = std::array<uint8_t, 6>;

constexpr int Real6FractionBits = 39;
constexpr int Real6Bias = 129;

// Narrows to the nearest Real6. Magnitudes beyond the largest Real6 become the
// largest Real6 of that sign; magnitudes below the smallest become zero (as
// does NaN).
inline Real6 ToReal6(double v) {
    Real6 r{};
    if (std::isnan(v)) return r;
    bool negative = std::signbit(v);
    double a = std::fabs(v);
    if (a == 0.0) return r;
    int e2 = 0;
    uint64_t fraction = 0;
    if (std::isinf(a)) {
        e2 = 255 - Real6Bias;
        fraction = (uint64_t{1} << Real6FractionBits) - 1;
    } else {
        double m = std::frexp(a, &e2); // a = m * 2^e2, m in [0.5, 1)
        e2 -= 1;                       // a = (2m) * 2^e2, 2m in [1, 2)
        double scaled = std::nearbyint((2.0 * m - 1.0) * std::ldexp(1.0, Real6FractionBits));
        fraction = static_cast<uint64_t>(scaled);
        if (fraction >> Real6FractionBits) { // rounding carried into the next power of two
            fraction = 0;
            e2 += 1;
        }
        if (e2 + Real6Bias > 255) {
            e2 = 255 - Real6Bias;
            fraction = (uint64_t{1} << Real6FractionBits) - 1;
        } else if (e2 + Real6Bias < 1) {
            return r;
        }
    }
    uint64_t field = fraction | (negative ? uint64_t{1} << Real6FractionBits : 0);
    r[0] = static_cast<uint8_t>(e2 + Real6Bias);
    for (int i = 0; i < 5; ++i)
        r[1 + i] = static_cast<uint8_t>(field >> (8 * i));
    return r;
}

inline double FromReal6(const Real6 &r) {
    if (r[0] == 0) return 0.0;
    uint64_t field = 0;
    for (int i = 0; i < 5; ++i)
        field |= uint64_t{r[1 + i]} << (8 * i);
    uint64_t fraction = field & ((uint64_t{1} << Real6FractionBits) - 1);
    double m = 1.0 + std::ldexp(static_cast<double>(fraction), -Real6FractionBits);
    double v = std::ldexp(m, int{r[0]} - Real6Bias);
    return (field >> Real6FractionBits) ? -v : v;
}

// The nearest value that a Real6 can hold.
inline double RoundToReal6(double v) {
    return FromReal6(ToReal6(v));
}
