// The graphics screen in the page: the raster (platform/graphics.cpp) drawn
// on the page's 640 by 480 canvas. Keys come from the page's key queue.
#include <cstdint>
#include <vector>

#include "platform/delay.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/web/page.h"
#include "platform/web/slice.h"

namespace platform {

namespace {

constexpr int PresentIntervalMs = 20;

struct Window {
    bool open = false;
    long long lastPresent = 0;
    std::vector<uint8_t> rgba;
};

Window win;

} // namespace

bool OpenGraphics(std::string &) {
    if (win.open) return true;
    win.open = true;
    win.rgba.assign(static_cast<size_t>(ScreenWidth) * ScreenHeight * 4, 0);
    ResetRaster();
    AtProcessEnd(CloseGraphics);
    GraphicsPresent(true);
    return true;
}

void CloseGraphics() {
    if (!win.open) return;
    GraphicsPresent(true); // the last picture stays in the page
    win.open = false;
}

bool GraphicsOpen() {
    return win.open;
}

void GraphicsPresent(bool force) {
    if (!win.open) return;
    long long now = MonotonicMs();
    if (!force && now - win.lastPresent < PresentIntervalMs) return;
    uint8_t *p = win.rgba.data();
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            uint32_t rgb = PaletteRgb(GetPixel(x, y));
            *p++ = static_cast<uint8_t>(rgb >> 16);
            *p++ = static_cast<uint8_t>(rgb >> 8);
            *p++ = static_cast<uint8_t>(rgb);
            *p++ = 0xFF;
        }
    web::ShowPicture(win.rgba.data(), true);
    win.lastPresent = now;
}

bool GraphicsPollBreak() {
    web::PageInput &in = web::Page();
    bool sawBreak = false;
    for (int key : in.keys)
        if (key == KeyCtrlC) sawBreak = true;
    in.keys.clear();
    return sawBreak;
}

int GraphicsReadKey() {
    GraphicsPresent(true);
    EndIfStopRequested();
    return web::NextKey();
}

void GraphicsWait(int ms) {
    Delay(ms);
}

// The page saves the canvas itself; there is no file to write here.
bool SaveGraphicsFrame(const std::string &) {
    return false;
}

} // namespace platform
