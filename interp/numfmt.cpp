#include "interp/numfmt.h"

#include <charconv>
#include <cmath>

namespace {

// A positive finite value as decimal digits d0 d1 d2 ... with the value
// d0.d1d2... x 10^exponent. Rounding works on the shortest digits that read
// back as the value, so that a real the program wrote as 0.15 rounds like the
// decimal 0.15 it stands for, and halves round away from zero.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal ShortestDigits(double magnitude) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    Decimal d;
    const char *p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.') d.digits.push_back(*p);
    if (p < res.ptr) ++p; // 'e'
    bool negative = p < res.ptr && *p == '-';
    if (p < res.ptr && (*p == '-' || *p == '+')) ++p;
    int e = 0;
    for (; p < res.ptr; ++p)
        e = e * 10 + (*p - '0');
    d.exponent = negative ? -e : e;
    return d;
}

// Keeps the first keep digits (keep >= 0), rounding half away from zero; pads
// with zeros when there are fewer. A carry out of the first digit adds a
// leading 1 and raises the exponent, so the result may hold keep + 1 digits.
void RoundDigits(Decimal &d, int keep) {
    size_t k = static_cast<size_t>(keep);
    if (k >= d.digits.size()) {
        d.digits.append(k - d.digits.size(), '0');
        return;
    }
    bool up = d.digits[k] >= '5';
    d.digits.resize(k);
    if (!up) return;
    size_t i = k;
    while (i > 0 && d.digits[i - 1] == '9')
        d.digits[--i] = '0';
    if (i > 0) {
        ++d.digits[i - 1];
    } else {
        d.digits.insert(d.digits.begin(), '1');
        ++d.exponent;
    }
}

// The text of an infinity or a NaN, with the sign position of floats when
// signSpace is set.
std::string NonFinite(double value, bool signSpace) {
    if (std::isnan(value)) return signSpace ? " NaN" : "NaN";
    if (value < 0) return "-Inf";
    return signSpace ? " Inf" : "Inf";
}

} // namespace

std::string FormatRealFloat(double value, int width) {
    if (!std::isfinite(value)) return PadLeft(NonFinite(value, true), width);
    int fraction = width >= 17 ? 10 : (width - 7 > 1 ? width - 7 : 1);
    Decimal d;
    if (value == 0) {
        d.digits.assign(static_cast<size_t>(fraction) + 1, '0');
    } else {
        d = ShortestDigits(std::fabs(value));
        RoundDigits(d, fraction + 1);
        d.digits.resize(static_cast<size_t>(fraction) + 1); // drops the carry's extra 0
    }
    std::string s;
    s.push_back(value < 0 ? '-' : ' ');
    s.push_back(d.digits[0]);
    s.push_back('.');
    s.append(d.digits, 1, std::string::npos);
    s.push_back('E');
    s.push_back(d.exponent < 0 ? '-' : '+');
    int e = d.exponent < 0 ? -d.exponent : d.exponent;
    if (e < 10) s.push_back('0');
    s.append(std::to_string(e));
    return PadLeft(s, width);
}

std::string FormatRealFixed(double value, int width, int digits) {
    if (!std::isfinite(value)) return PadLeft(NonFinite(value, false), width);
    if (digits < 0) digits = 0;
    Decimal d;
    d.exponent = -1; // no digit at all stands for zero
    if (value != 0) {
        d = ShortestDigits(std::fabs(value));
        // Significant digits down to the last fraction digit; fewer than none
        // means the value is below half a unit of that digit.
        int keep = d.exponent + 1 + digits;
        if (keep < 0) {
            d.digits.clear();
        } else {
            RoundDigits(d, keep);
        }
    }
    auto digitAt = [&d](int weight) { // the digit of 10^weight
        int i = d.exponent - weight;
        return i >= 0 && static_cast<size_t>(i) < d.digits.size() ? d.digits[static_cast<size_t>(i)]
                                                                  : '0';
    };
    std::string s;
    if (value < 0) s.push_back('-');
    for (int w = d.exponent > 0 ? d.exponent : 0; w >= 0; --w)
        s.push_back(digitAt(w));
    if (digits > 0) {
        s.push_back('.');
        for (int w = -1; w >= -digits; --w)
            s.push_back(digitAt(w));
    }
    return PadLeft(s, width);
}

bool ParseReal(const std::string &text, double &value) {
    const char *first = text.data();
    const char *last = first + text.size();
    if (first < last && *first == '+') ++first;
    double v = 0;
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(v)) return false;
    value = v;
    return true;
}
