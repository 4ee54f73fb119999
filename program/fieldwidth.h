// Text in a field width, the way every listing, report and WRITE of this system
// lays out a value: right-aligned in width positions, written whole when it is
// wider, and in its minimal width when width is 0 or less.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// text right-aligned in width positions.
std::string PadLeft(std::string_view text, int width);

// The decimal digits of value (with '-' when negative) in width positions.
std::string FormatInteger(int64_t value, int width);

// TRUE or FALSE in width positions.
std::string FormatBoolean(bool value, int width);
