// The graphics screen of option G: a raster of our own on an in-memory 640 by
// 480 screen of palette indices (the standard 16 colours), shown in a window
// by SDL. The raster operations draw whether or not a window is open, so that
// they can be used and tested without a display.
//
// Drawing coordinates are relative to the viewport's top left corner; with
// clipping on, nothing is drawn outside the viewport.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int ColourCount = 16;

enum Colour : int {
    ColourBlack = 0,
    ColourBlue = 1,
    ColourGreen = 2,
    ColourCyan = 3,
    ColourRed = 4,
    ColourMagenta = 5,
    ColourBrown = 6,
    ColourLightGray = 7,
    ColourDarkGray = 8,
    ColourLightBlue = 9,
    ColourLightGreen = 10,
    ColourLightCyan = 11,
    ColourLightRed = 12,
    ColourLightMagenta = 13,
    ColourYellow = 14,
    ColourWhite = 15,
};

// 0xRRGGBB of a palette colour (taken modulo 16).
uint32_t PaletteRgb(int colour);

// ---- The window ----------------------------------------------------------

// Opens the window on a cleared screen, with its top left on the screen. On
// failure returns false with the library's message ("no display is
// available" when there is none to show a window on) and leaves nothing open.
bool OpenGraphics(std::string &message);
// Back to text mode: closes the window. Also an end action of every run.
void CloseGraphics();
bool GraphicsOpen();

// Shows the screen in the window; without force only when it changed and at
// most about fifty times a second.
void GraphicsPresent(bool force);
// Swallows the window's waiting keys; true when one of them was Ctrl-C.
bool GraphicsPollBreak();
// Waits for one key press in the window and returns its code (Enter 13,
// Ctrl+letter 1 to 26, a character key its unshifted character, 0 for other
// keys; modifier keys alone do not count).
int GraphicsReadKey();
// Waits ms milliseconds, keeping the window answering; keys are swallowed and
// Ctrl-C ends the run.
void GraphicsWait(int ms);
// Waits until fd has input or Enter is pressed in the window, keeping the
// window answering meanwhile: repainted, other keys swallowed, Ctrl-C ending
// the run. True when fd has input (or has ended); false for the Enter. With
// fd -1 it waits for the Enter alone.
bool GraphicsWaitForInput(int fd);
// The window's position on the screen (its drawing area's top left).
bool GraphicsWindowPosition(int &x, int &y);
// Saves what the window shows as a BMP file; false when it cannot.
bool SaveGraphicsFrame(const std::string &path);

// Closing the window or a Ctrl-C in it stops the run (platform::StopNow).

// ---- The raster ----------------------------------------------------------

// Black screen, the whole screen as viewport with clipping, colour 15, solid
// fill in colour 15.
void ResetRaster();
int GetMaxX(); // 639
int GetMaxY(); // 479
void SetViewPort(int x1, int y1, int x2, int y2, bool clip);
void ClearViewPort(); // to black
void SetColour(int colour);
void Circle(int x, int y, int radius);
void SetFillColour(int colour); // solid fill pattern
// Fills from (x, y) every pixel reached without crossing the border colour.
void FloodFill(int x, int y, int border);
// Writes the text in the current colour, centred on (x, y) both ways.
void OutTextCentred(int x, int y, std::string_view text);
// The colour at screen coordinates (not viewport-relative); -1 outside.
int GetPixel(int x, int y);

} // namespace platform
