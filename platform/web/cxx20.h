// The C++20 library pieces that Debian's Emscripten (3.1.6, libc++ 13) lacks,
// given to every file of the web build before anything else (-include), so
// that the shared sources compile unchanged: std::bit_cast, and the
// floating-point std::to_chars (shortest, scientific) and std::from_chars
// (general) the number formatting uses. They behave as the standard's.
#pragma once

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

namespace std {

#ifndef __cpp_lib_bit_cast
template <class To, class From>
constexpr To bit_cast(const From &from) noexcept
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
             is_trivially_copyable_v<From>) {
    return __builtin_bit_cast(To, from);
}
#endif

// The shortest digits that read back as the value: the correctly rounded
// printf form at each precision in turn, the first that round-trips. Of the
// shortest forms it is the nearest to the value, as to_chars's is.
inline to_chars_result to_chars(char *first, char *last, double value, chars_format format) {
    char buf[40];
    int n = 0;
    if (format == chars_format::scientific) {
        for (int precision = 0; precision <= 17; ++precision) {
            n = snprintf(buf, sizeof buf, "%.*e", precision, value);
            if (strtod(buf, nullptr) == value) break;
        }
    } else {
        for (int precision = 1; precision <= 17; ++precision) {
            n = snprintf(buf, sizeof buf, "%.*g", precision, value);
            if (strtod(buf, nullptr) == value) break;
        }
    }
    if (n < 0 || n > last - first) return {last, errc::value_too_large};
    memcpy(first, buf, static_cast<size_t>(n));
    return {first + n, errc()};
}

// The general form: an optional '-', digits with an optional point (at least
// one digit), an optional exponent; "inf", "infinity" and "nan" ignoring case.
// Stops at the first character that does not fit, as from_chars does.
inline from_chars_result from_chars(const char *first, const char *last, double &value,
                                    chars_format = chars_format::general) {
    const char *p = first;
    if (p < last && *p == '-') ++p;
    auto word = [&](const char *w) {
        size_t n = strlen(w);
        if (static_cast<size_t>(last - p) < n) return false;
        for (size_t i = 0; i < n; ++i)
            if ((p[i] | 0x20) != w[i]) return false;
        p += n;
        return true;
    };
    const char *start = p;
    if (word("infinity") || word("inf") || word("nan")) {
        value = (*start | 0x20) == 'n' ? __builtin_nan("") : __builtin_inf();
        if (*first == '-') value = -value;
        return {p, errc()};
    }
    int digits = 0;
    while (p < last && *p >= '0' && *p <= '9')
        ++p, ++digits;
    if (p < last && *p == '.') {
        ++p;
        while (p < last && *p >= '0' && *p <= '9')
            ++p, ++digits;
    }
    if (digits == 0) return {first, errc::invalid_argument};
    if (p < last && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q < last && (*q == '+' || *q == '-')) ++q;
        if (q < last && *q >= '0' && *q <= '9') {
            while (q < last && *q >= '0' && *q <= '9')
                ++q;
            p = q;
        }
    }
    string text(first, p);
    errno = 0;
    double v = strtod(text.c_str(), nullptr);
    if (errno == ERANGE) return {p, errc::result_out_of_range};
    value = v;
    return {p, errc()};
}

} // namespace std

#endif
