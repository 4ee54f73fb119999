#include "platform/graphics.h"

#ifndef __EMSCRIPTEN__ // the web build's window is the page's canvas (platform/web/)
#include <SDL.h>
#include <cstdlib>
#include <poll.h>
#endif

#include "platform/clock.h"
#include "platform/font8x8.h"
#include "platform/keys.h"
#include "platform/process.h"

namespace platform {

namespace {

#ifndef __EMSCRIPTEN__
constexpr int PresentIntervalMs = 20;
constexpr int EventSliceMs = 50; // longest wait before looking at a user break
constexpr int InputSliceMs = 20; // longest wait for the window before looking at the console
#endif

constexpr uint32_t Palette[ColourCount] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

struct Raster {
    // Each value stays below ColourCount, because the colour setters mask their argument;
    // GraphicsPresent uses it as an index without a check.
    uint8_t pixels[ScreenHeight][ScreenWidth];
    // Both corners are inclusive and lie on the screen once set, so loops over the viewport need
    // no bounds test.
    int vx1, vy1, vx2, vy2; // viewport, screen coordinates
    bool clip;
    int colour;
    int fillColour;
    bool dirty;
};

Raster raster;

#ifndef __EMSCRIPTEN__
struct Window {
    // Null means that no window is open; the window functions test this before they touch SDL.
    SDL_Window *window = nullptr;
    long long lastPresent = 0;
};

Window win;
#endif

int Clamp(int v, int low, int high) {
    return v < low ? low : (v > high ? high : v);
}

// The area drawing may touch, in screen coordinates.
void DrawArea(int &x1, int &y1, int &x2, int &y2) {
    if (raster.clip) {
        x1 = raster.vx1;
        y1 = raster.vy1;
        x2 = raster.vx2;
        y2 = raster.vy2;
    } else {
        x1 = 0;
        y1 = 0;
        x2 = ScreenWidth - 1;
        y2 = ScreenHeight - 1;
    }
}

// x, y relative to the viewport.
void Plot(int x, int y, int colour) {
    x += raster.vx1;
    y += raster.vy1;
    int x1, y1, x2, y2;
    DrawArea(x1, y1, x2, y2);
    if (x < x1 || x > x2 || y < y1 || y > y2) return;
    raster.pixels[y][x] = static_cast<uint8_t>(colour);
    raster.dirty = true;
}

#ifndef __EMSCRIPTEN__
// ---- SDL events -----------------------------------------------------------

int KeyCode(const SDL_Keysym &key) {
    switch (key.sym) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        // A modifier pressed alone gives -1, so GraphicsReadKey goes on waiting for the key that
        // follows it.
        case SDLK_MODE: return -1;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyEnter;
        case SDLK_BACKSPACE: return KeyBackspace;
        case SDLK_ESCAPE: return KeyEscape;
        case SDLK_TAB: return '\t';
        default: break;
    }
    // Tested before the plain characters, or Ctrl+C would come out as the letter c. Here it gives
    // 'c' - 'a' + 1 = 3, which is KeyCtrlC.
    if ((key.mod & KMOD_CTRL) && key.sym >= 'a' && key.sym <= 'z') return key.sym - 'a' + 1;
    if (key.sym >= 32 && key.sym < 127) return key.sym;
    // Unlike -1, a 0 counts as a key press and ends GraphicsReadKey.
    return 0;
}

// Handles one window event; returns the code of a key press, or -1.
int HandleEvent(const SDL_Event &event) {
    switch (event.type) {
        case SDL_QUIT: StopNow();
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_RESTORED)
                GraphicsPresent(true);
            return -1;
        case SDL_KEYDOWN: return KeyCode(event.key.keysym);
        default: return -1;
    }
}

#endif

} // namespace

uint32_t PaletteRgb(int colour) {
    return Palette[colour & (ColourCount - 1)];
}

#ifndef __EMSCRIPTEN__
// ---- The window ------------------------------------------------------------

namespace {

// Drivers that show nothing: a run on one is invisible.
bool InvisibleDriver(const char *name) {
    return SDL_strcmp(name, "offscreen") == 0 || SDL_strcmp(name, "dummy") == 0 ||
           SDL_strcmp(name, "evdev") == 0;
}

// Whether the Wayland library could reach a compositor at all. Without one it
// writes its own complaint to standard error when asked to connect, so such a
// driver is not tried.
bool WaylandReachable() {
    if (const char *socket = std::getenv("WAYLAND_SOCKET"); socket && *socket) return true;
    if (const char *name = std::getenv("WAYLAND_DISPLAY"); name && name[0] == '/') return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] == '/';
}

// Starts SDL's video on the driver the user asked for (SDL_VIDEODRIVER or the
// hint; an empty value asks for none), or else on the first driver that
// shows a window.
bool StartVideo(std::string &message) {
    const char *asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked && *asked) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        message = SDL_GetError();
        return false;
    }
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char *name = SDL_GetVideoDriver(i);
        if (name == nullptr || InvisibleDriver(name)) continue;
        if (SDL_strcmp(name, "wayland") == 0 && !WaylandReachable()) continue;
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name, SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    message = "no display is available";
    return false;
}

// The window centred on the display's usable area, with its frame, or at the
// area's top left where the area is too small, so that its title and its
// first column are always on the screen.
void PlaceWindow(SDL_Window *window) {
    SDL_Rect area;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    const int width = ScreenWidth + left + right, height = ScreenHeight + top + bottom;
    const int x = area.x + (area.w > width ? (area.w - width) / 2 : 0) + left;
    const int y = area.y + (area.h > height ? (area.h - height) / 2 : 0) + top;
    SDL_SetWindowPosition(window, x, y);
}

} // namespace

bool OpenGraphics(std::string &message) {
    if (win.window) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // Ctrl-C stays ours
    // The window's own surface, not a 3-D renderer: a 640 by 480 picture
    // needs no graphics card, and the software path works everywhere.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!StartVideo(message)) {
        SDL_Quit();
        return false;
    }
    win.window = SDL_CreateWindow("Halvic", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  ScreenWidth, ScreenHeight, 0);
    if (win.window == nullptr || SDL_GetWindowSurface(win.window) == nullptr) {
        message = SDL_GetError();
        if (win.window) SDL_DestroyWindow(win.window);
        win.window = nullptr;
        SDL_Quit();
        return false;
    }
    PlaceWindow(win.window);
    ResetRaster();
    AtProcessEnd(CloseGraphics);
    GraphicsPresent(true);
    return true;
}

void CloseGraphics() {
    if (!win.window) return;
    SDL_DestroyWindow(win.window);
    // Clearing the pointer makes a second call harmless, as when the program closes the window and
    // the end action follows.
    win.window = nullptr;
    SDL_Quit();
}

bool GraphicsOpen() {
    return win.window != nullptr;
}

void GraphicsPresent(bool force) {
    if (!win.window) return;
    long long now = MonotonicMs();
    // A change that comes too early is not lost: dirty stays set, and a later call shows it once
    // the interval has passed.
    if (!force && (!raster.dirty || now - win.lastPresent < PresentIntervalMs)) return;
    // Fetched anew each time, since SDL invalidates the surface when the window changes size.
    SDL_Surface *surface = SDL_GetWindowSurface(win.window);
    if (surface == nullptr) return;
    // The 16 colours are converted once per frame rather than once per pixel.
    uint32_t mapped[ColourCount];
    for (int c = 0; c < ColourCount; ++c)
        mapped[c] = SDL_MapRGB(surface->format, (Palette[c] >> 16) & 0xFF, (Palette[c] >> 8) & 0xFF,
                               Palette[c] & 0xFF);
    // Returning here leaves dirty set, so the next call that is due tries again.
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    // Only the part common to surface and raster is copied, so neither is overrun when their sizes
    // differ.
    const int width = surface->w < ScreenWidth ? surface->w : ScreenWidth;
    const int height = surface->h < ScreenHeight ? surface->h : ScreenHeight;
    const int bytes = surface->format->BytesPerPixel;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = static_cast<uint8_t *>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < width; ++x) {
            uint32_t value = mapped[raster.pixels[y][x]];
            // Copies the low bytes of value, as many as a pixel has; on a little-endian host these
            // come first in memory.
            SDL_memcpy(row + x * bytes, &value, static_cast<size_t>(bytes)); // little-endian host
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(win.window);
    raster.dirty = false;
    win.lastPresent = now;
}

bool GraphicsPollBreak() {
    if (!win.window) return false;
    bool sawBreak = false;
    SDL_Event event;
    // The queue is emptied even after a Ctrl-C was seen, and the caller decides what to do about
    // it.
    while (SDL_PollEvent(&event))
        if (HandleEvent(event) == KeyCtrlC) sawBreak = true;
    return sawBreak;
}

int GraphicsReadKey() {
    GraphicsPresent(true);
    for (;;) {
        EndIfStopRequested();
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, EventSliceMs)) continue;
        int key = HandleEvent(event);
        if (key >= 0) return key;
    }
}

void GraphicsWait(int ms) {
    GraphicsPresent(true);
    const long long end = MonotonicMs() + ms;
    for (;;) {
        EndIfStopRequested();
        long long left = end - MonotonicMs();
        if (left <= 0) return;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event,
                                 static_cast<int>(left < EventSliceMs ? left : EventSliceMs)) &&
            HandleEvent(event) == KeyCtrlC)
            StopNow();
    }
}

bool GraphicsWaitForInput(int fd) {
    GraphicsPresent(true);
    for (;;) {
        EndIfStopRequested();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) return true;
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, InputSliceMs)) continue;
        const int key = HandleEvent(event);
        if (key == KeyCtrlC) StopNow();
        if (key == KeyEnter) return false;
    }
}

bool GraphicsWindowPosition(int &x, int &y) {
    if (!win.window) return false;
    SDL_GetWindowPosition(win.window, &x, &y);
    return true;
}

bool SaveGraphicsFrame(const std::string &path) {
    if (!win.window) return false;
    SDL_Surface *surface = SDL_GetWindowSurface(win.window);
    return surface != nullptr && SDL_SaveBMP(surface, path.c_str()) == 0;
}

#endif

// ---- The raster ------------------------------------------------------------

void ResetRaster() {
    for (auto &row : raster.pixels)
        for (uint8_t &p : row)
            p = ColourBlack;
    raster.vx1 = raster.vy1 = 0;
    raster.vx2 = ScreenWidth - 1;
    raster.vy2 = ScreenHeight - 1;
    raster.clip = true;
    raster.colour = ColourWhite;
    raster.fillColour = ColourWhite;
    raster.dirty = true;
}

int GetMaxX() {
    return ScreenWidth - 1;
}
int GetMaxY() {
    return ScreenHeight - 1;
}

void SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
    // Clamping comes before the test, so a corner beyond the edge is moved onto it: x2 = 1000
    // becomes 639. When the corners are refused, the old viewport and clip setting stay.
    x1 = Clamp(x1, 0, ScreenWidth - 1);
    x2 = Clamp(x2, 0, ScreenWidth - 1);
    y1 = Clamp(y1, 0, ScreenHeight - 1);
    y2 = Clamp(y2, 0, ScreenHeight - 1);
    if (x1 > x2 || y1 > y2) return; // an empty viewport is refused
    raster.vx1 = x1;
    raster.vy1 = y1;
    raster.vx2 = x2;
    raster.vy2 = y2;
    raster.clip = clip;
}

void ClearViewPort() {
    // These are already screen coordinates, so the pixels are written directly; Plot would add the
    // viewport's corner a second time.
    for (int y = raster.vy1; y <= raster.vy2; ++y)
        for (int x = raster.vx1; x <= raster.vx2; ++x)
            raster.pixels[y][x] = ColourBlack;
    raster.dirty = true;
}

void SetColour(int colour) {
    raster.colour = colour & (ColourCount - 1);
}

void Circle(int cx, int cy, int radius) {
    // The upper bound keeps the loop short and the error term far from overflow.
    if (radius < 0 || radius > ScreenWidth + ScreenHeight) return;
    // Midpoint circle: one octant computed, eight plotted.
    int x = radius, y = 0, error = 1 - radius;
    // For radius 3 the points (x, y) are (3, 0), (3, 1) and (2, 2), with error -2, 1 and 2 at
    // each; then y passes x and the loop ends. Radius 0 plots just the centre.
    while (x >= y) {
        const int px[8] = {x, y, -y, -x, -x, -y, y, x};
        const int py[8] = {y, x, x, y, -y, -x, -x, -y};
        for (int i = 0; i < 8; ++i)
            Plot(cx + px[i], cy + py[i], raster.colour);
        ++y;
        if (error < 0) {
            // A negative error means the midpoint lies inside the circle, so x stays; otherwise x
            // moves one step inwards.
            error += 2 * y + 1;
        } else {
            --x;
            error += 2 * (y - x) + 1;
        }
    }
}

void SetFillColour(int colour) {
    raster.fillColour = colour & (ColourCount - 1);
}

void FloodFill(int x, int y, int border) {
    // Pixels hold masked colours, so the border must be masked too or it might never match.
    border &= ColourCount - 1;
    int x1, y1, x2, y2;
    DrawArea(x1, y1, x2, y2);
    x += raster.vx1;
    y += raster.vy1;
    if (x < x1 || x > x2 || y < y1 || y > y2) return;
    // Four-way fill; a pixel is marked when it is pushed, so each is pushed at
    // most once and the fill ends even when the fill colour is not the border.
    static bool seen[ScreenHeight][ScreenWidth];
    // Static storage keeps these large arrays off the call stack. They therefore hold the marks of
    // the previous fill, and seen must be cleared on each call.
    static int stack[ScreenHeight * ScreenWidth];
    for (auto &row : seen)
        for (bool &s : row)
            s = false;
    int top = 0;
    auto push = [&](int px, int py) {
        if (px < x1 || px > x2 || py < y1 || py > y2 || seen[py][px]) return;
        // Starting on a border pixel pushes nothing, so nothing is filled.
        if (raster.pixels[py][px] == border) return;
        seen[py][px] = true;
        // Position and pixel fit in one number: (10, 2) becomes 2 * 640 + 10 = 1290, and the
        // division below takes it apart. One slot per pixel is enough because none is pushed
        // twice.
        stack[top++] = py * ScreenWidth + px;
    };
    push(x, y);
    while (top > 0) {
        const int at = stack[--top];
        const int px = at % ScreenWidth, py = at / ScreenWidth;
        raster.pixels[py][px] = static_cast<uint8_t>(raster.fillColour);
        push(px + 1, py);
        push(px - 1, py);
        push(px, py + 1);
        push(px, py - 1);
    }
    raster.dirty = true;
}

void OutTextCentred(int x, int y, std::string_view text) {
    text = text.substr(0, ScreenWidth / 8 + 1); // more would not fit anyway
    const int width = 8 * static_cast<int>(text.size());
    // Five characters centred on x = 320 are 40 pixels wide and start at 300; half the glyph
    // height is 4.
    const int left = x - width / 2, top = y - 4;
    for (size_t i = 0; i < text.size(); ++i) {
        // Through unsigned char a byte above 127 stays positive and fails the range test, so it
        // cannot index before the font table.
        const int c = static_cast<unsigned char>(text[i]);
        if (c < FontFirst || c > FontLast) continue; // drawn as a blank
        const auto &glyph = Font8x8[c - FontFirst];
        // Only set bits are plotted, so the background shows through between the strokes.
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyph[row] & (0x80 >> col))
                    Plot(left + 8 * static_cast<int>(i) + col, top + row, raster.colour);
    }
}

int GetPixel(int x, int y) {
    if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return -1;
    return raster.pixels[y][x];
}

} // namespace platform
