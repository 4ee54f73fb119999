// The raster layer on the in-memory 640 by 480 screen, without a window.
#include <gtest/gtest.h>

#include <set>

#include "platform/font8x8.h"
#include "platform/graphics.h"

namespace {

using namespace platform;

int CountColour(int colour, int x1 = 0, int y1 = 0, int x2 = ScreenWidth - 1,
                int y2 = ScreenHeight - 1) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            n += GetPixel(x, y) == colour;
    return n;
}

TEST(Raster, ScreenAndPalette) {
    ResetRaster();
    EXPECT_EQ(GetMaxX(), 639);
    EXPECT_EQ(GetMaxY(), 479);
    EXPECT_EQ(CountColour(ColourBlack), ScreenWidth * ScreenHeight);
    EXPECT_EQ(GetPixel(-1, 0), -1);
    EXPECT_EQ(GetPixel(640, 0), -1);
    EXPECT_EQ(GetPixel(0, 480), -1);
    // The standard 16-colour palette.
    EXPECT_EQ(PaletteRgb(ColourBlack), 0x000000u);
    EXPECT_EQ(PaletteRgb(ColourBlue), 0x0000AAu);
    EXPECT_EQ(PaletteRgb(ColourGreen), 0x00AA00u);
    EXPECT_EQ(PaletteRgb(ColourRed), 0xAA0000u);
    EXPECT_EQ(PaletteRgb(ColourBrown), 0xAA5500u);
    EXPECT_EQ(PaletteRgb(ColourYellow), 0xFFFF55u);
    EXPECT_EQ(PaletteRgb(ColourWhite), 0xFFFFFFu);
}

TEST(Raster, CircleOutline) {
    ResetRaster();
    SetColour(ColourRed);
    Circle(79, 159, 25);
    // The four extreme points lie on the outline, the centre and the points
    // one pixel further out do not.
    for (auto [x, y] : {std::pair{104, 159}, {54, 159}, {79, 134}, {79, 184}})
        EXPECT_EQ(GetPixel(x, y), ColourRed) << x << "," << y;
    for (auto [x, y] : {std::pair{79, 159}, {105, 159}, {53, 159}, {79, 133}, {79, 185}})
        EXPECT_EQ(GetPixel(x, y), ColourBlack) << x << "," << y;
    // Every outline pixel is within half a pixel of radius 25 (rounding).
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            if (GetPixel(x, y) == ColourRed) {
                const int d2 = (x - 79) * (x - 79) + (y - 159) * (y - 159);
                EXPECT_GE(d2, 24 * 24) << x << "," << y;
                EXPECT_LE(d2, 26 * 26) << x << "," << y;
            }
}

TEST(Raster, FloodFillStopsAtTheBorder) {
    ResetRaster();
    SetColour(ColourRed);
    Circle(200, 200, 10);
    const int outline = CountColour(ColourRed);
    // Fill colour equal to the border, as the semaphore display fills.
    SetFillColour(ColourRed);
    FloodFill(200, 200, ColourRed);
    const int filled = CountColour(ColourRed);
    EXPECT_GT(filled, outline);
    EXPECT_LT(filled, 21 * 21); // inside the bounding square of the circle
    EXPECT_EQ(CountColour(ColourRed, 0, 0, 639, 189), 0);
    EXPECT_EQ(GetPixel(211, 200), ColourBlack);

    // A fill colour other than the border colour also ends, and keeps the border.
    ResetRaster();
    SetColour(ColourRed);
    Circle(200, 200, 10);
    SetFillColour(ColourGreen);
    FloodFill(200, 200, ColourRed);
    EXPECT_EQ(CountColour(ColourRed), outline);
    EXPECT_EQ(CountColour(ColourGreen) + outline, filled);
    // Filling again from inside changes nothing, nor does a seed on the border.
    FloodFill(200, 200, ColourRed);
    FloodFill(210, 200, ColourRed);
    EXPECT_EQ(CountColour(ColourGreen) + outline, filled);

    // Without a border the fill covers the whole clipping viewport only.
    ResetRaster();
    SetViewPort(10, 20, 29, 59, true);
    SetFillColour(ColourYellow);
    FloodFill(5, 5, ColourRed);
    EXPECT_EQ(CountColour(ColourYellow), 20 * 40);
    EXPECT_EQ(GetPixel(10, 20), ColourYellow);
    EXPECT_EQ(GetPixel(9, 20), ColourBlack);
}

TEST(Raster, ViewportClipsAndClears) {
    ResetRaster();
    SetFillColour(ColourWhite);
    FloodFill(0, 0, ColourRed); // the whole screen white
    SetViewPort(100, 100, 114, 114, true);
    ClearViewPort();
    EXPECT_EQ(CountColour(ColourBlack), 15 * 15);
    EXPECT_EQ(CountColour(ColourBlack, 100, 100, 114, 114), 15 * 15);
    // Drawing is relative to the viewport and clipped to it: a circle of
    // radius 10 around its corner leaves only the quarter inside.
    SetColour(ColourBlue);
    Circle(0, 0, 10);
    EXPECT_EQ(GetPixel(110, 100), ColourBlue);
    EXPECT_EQ(GetPixel(100, 110), ColourBlue);
    EXPECT_EQ(GetPixel(90, 100), ColourWhite);
    EXPECT_EQ(CountColour(ColourBlue, 0, 0, 99, 479) + CountColour(ColourBlue, 0, 0, 639, 99), 0);
    // Back to the whole screen.
    SetViewPort(0, 0, 639, 479, true);
    Circle(5, 5, 0);
    EXPECT_EQ(GetPixel(5, 5), ColourBlue);
    // An empty viewport is refused; one reaching past the screen is cut.
    SetViewPort(50, 50, 40, 40, true);
    Circle(7, 7, 0);
    EXPECT_EQ(GetPixel(7, 7), ColourBlue);
    SetViewPort(630, 470, 700, 500, true);
    ClearViewPort();
    EXPECT_EQ(GetPixel(639, 479), ColourBlack);
    EXPECT_EQ(GetPixel(629, 479), ColourWhite);
}

TEST(Raster, CentredText) {
    ResetRaster();
    SetColour(ColourRed);
    OutTextCentred(300, 5, "Semaphores");
    // Ten characters of 8 by 8 centred on (300, 5): x 260..339, y 1..8.
    EXPECT_GT(CountColour(ColourRed), 0);
    EXPECT_EQ(CountColour(ColourRed), CountColour(ColourRed, 260, 1, 339, 8));
    // Each glyph's pixels land in its own cell: the S of the font at x 260.
    const auto &s = Font8x8['S' - FontFirst];
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            EXPECT_EQ(GetPixel(260 + col, 1 + row) == ColourRed, (s[row] & (0x80 >> col)) != 0)
                << row << "," << col;
    // Characters outside the font take their place as blanks.
    ResetRaster();
    OutTextCentred(100, 100,
                   "\x01"
                   "A");
    const auto &a = Font8x8['A' - FontFirst];
    EXPECT_EQ(CountColour(ColourWhite, 92, 96, 99, 103), 0);
    EXPECT_EQ(GetPixel(100 + 1, 96 + 0) == ColourWhite, (a[0] & 0x40) != 0);
}

TEST(Font, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<std::array<uint8_t, 8>> seen;
    for (int c = FontFirst; c <= FontLast; ++c) {
        const auto &g = Font8x8[c - FontFirst];
        bool any = false;
        for (uint8_t row : g)
            any |= row != 0;
        EXPECT_EQ(any, c != ' ') << static_cast<char>(c);
        EXPECT_TRUE(seen.insert(g).second) << "glyph of " << static_cast<char>(c) << " repeats";
    }
}

} // namespace
