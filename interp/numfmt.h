// The text forms of the running program's reals written in field widths (the
// integers and booleans are program/fieldwidth.h's), and integers and reals
// read from a text. Used by the input and output instructions and by the
// post-mortem report.
#pragma once

#include <cstdint>
#include <string>

#include "program/fieldwidth.h"

// Floating-point notation: a sign position (blank or '-'), one digit, '.', the
// fraction digits, 'E', the exponent's sign and at least two digits. Ten
// fraction digits in a field of 17 or more, width - 7 below that, at least one.
std::string FormatRealFloat(double value, int width);

// Fixed-point notation with digits after the point (none when digits <= 0),
// right-aligned in width columns.
std::string FormatRealFixed(double value, int width, int digits);

// ---- Reading numbers -------------------------------------------------------

enum class ScanResult {
    Ok,
    AtEnd,   // only blanks and line ends were left
    Invalid, // no number where one must start, or out of range
};

// In provides int Peek() and int Get() (-1 at the end, '\n' for a line end).
// Blanks and line ends before the number are skipped; the number ends at the
// first character that cannot continue it, which is left unread.
template <class In> ScanResult SkipToNumber(In &in) {
    for (;;) {
        int c = in.Peek();
        if (c < 0) return ScanResult::AtEnd;
        if (c > ' ') return ScanResult::Ok;
        in.Get();
    }
}

inline bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// An optional sign and decimal digits, in -32768..32767.
template <class In> ScanResult ScanInteger(In &in, int16_t &value) {
    ScanResult r = SkipToNumber(in);
    if (r != ScanResult::Ok) return r;
    bool negative = false;
    if (in.Peek() == '+' || in.Peek() == '-') negative = in.Get() == '-';
    if (!IsDigit(in.Peek())) return ScanResult::Invalid;
    int32_t magnitude = 0;
    bool tooBig = false;
    while (IsDigit(in.Peek())) {
        magnitude = magnitude * 10 + (in.Get() - '0');
        if (magnitude > 32768) {
            tooBig = true;
            magnitude = 32768; // keeps reading the digits without overflow
        }
    }
    if (tooBig || (!negative && magnitude > 32767)) return ScanResult::Invalid;
    value = static_cast<int16_t>(negative ? -magnitude : magnitude);
    return ScanResult::Ok;
}

// Parses a real in the text form that ScanReal collects.
bool ParseReal(const std::string &text, double &value);

// An optional sign, digits with an optional fraction ("5", "5.25", "5."), and
// an optional exponent E or e with an optional sign and digits.
template <class In> ScanResult ScanReal(In &in, double &value) {
    ScanResult r = SkipToNumber(in);
    if (r != ScanResult::Ok) return r;
    std::string text;
    if (in.Peek() == '+' || in.Peek() == '-') text.push_back(static_cast<char>(in.Get()));
    if (!IsDigit(in.Peek())) return ScanResult::Invalid;
    while (IsDigit(in.Peek()))
        text.push_back(static_cast<char>(in.Get()));
    if (in.Peek() == '.') {
        text.push_back(static_cast<char>(in.Get()));
        while (IsDigit(in.Peek()))
            text.push_back(static_cast<char>(in.Get()));
    }
    if (in.Peek() == 'E' || in.Peek() == 'e') {
        text.push_back(static_cast<char>(in.Get()));
        if (in.Peek() == '+' || in.Peek() == '-') text.push_back(static_cast<char>(in.Get()));
        if (!IsDigit(in.Peek())) return ScanResult::Invalid;
        while (IsDigit(in.Peek()))
            text.push_back(static_cast<char>(in.Get()));
    }
    return ParseReal(text, value) ? ScanResult::Ok : ScanResult::Invalid;
}
