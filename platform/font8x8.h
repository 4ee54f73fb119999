// The 8 by 8 bitmap font of the graphics screen: one byte per pixel row, top
// row first, the leftmost pixel in the high bit.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

constexpr int FontFirst = 32; // blank
constexpr int FontLast = 126; // tilde
using FontTable = std::array<std::array<uint8_t, 8>, FontLast - FontFirst + 1>;

extern const FontTable Font8x8;

} // namespace platform
