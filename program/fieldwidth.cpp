/*
 * Values become text first, and PadLeft then puts blanks before it.
 */
#include "program/fieldwidth.h"

std::string PadLeft(std::string_view text, int width) {
    std::string s;
    // Testing the sign first keeps a negative width from becoming a huge size_t.
    if (width > 0 && static_cast<size_t>(width) > text.size())
        s.assign(static_cast<size_t>(width) - text.size(), ' ');
    s.append(text);
    return s;
}

std::string FormatInteger(int64_t value, int width) {
    return PadLeft(std::to_string(value), width);
}

std::string FormatBoolean(bool value, int width) {
    return PadLeft(value ? "TRUE" : "FALSE", width);
}
