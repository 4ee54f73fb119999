/*
 * Keeps a picture of processes and the semaphores they hold in the shared Picture record and draws
 * it with filled circles. OpenSemaphoreDisplay has to come first, since it sets the screen limits,
 * radii and centres used by the rest. SetProcessState only records a state, which DrawProcesses
 * later paints, while TakeSemaphore and ReleaseSemaphore change the record and the screen
 * together. Process numbers outside 0..PictureMax are ignored.
 */
#include "semdisplay/semdisplay.h"

#include <string>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"

namespace {

int MaxX = 0, MaxY = 0;

bool ValidProcess(int p) {
    return p >= 0 && p <= PictureMax;
}

void FillCircle(int x, int y, int colour) {
    platform::SetFillColour(colour);
    platform::FloodFill(x, y, colour);
}

// Clears the square around the circle, 15 by 15 pixels for radius 7, by narrowing the viewport to
// it. The full-screen viewport must be set again afterwards, or later drawing would stay confined
// to that square.
void EraseCircle(int x, int y, int r) {
    platform::SetViewPort(x - r, y - r, x + r, y + r, true);
    platform::ClearViewPort();
    platform::SetViewPort(0, 0, MaxX, MaxY, true);
}

// A filled circle in one colour: outline, then the inside up to it.
void DrawFilledCircle(int x, int y, int radius, int colour) {
    platform::SetColour(colour);
    platform::Circle(x, y, radius);
    FillCircle(x, y, colour);
}

void DrawLegendCircle(int k) {
    DrawFilledCircle(k * (MaxX / 12), MaxY / 10, Picture.SemaphoreRadius, k);
}

// The colour of the semaphore at address a, handed out on its first showing;
// -1 when all colours belong to other semaphores.
int SemaphoreColourOf(int a) {
    for (int k = 1; k <= SemaphoreColourMax; ++k) {
        int &owner = Picture.SemaphoreColours[k];
        // Slots are filled from 1 upwards and not given back before the next reset, so a
        // semaphore's own slot is met before any free one and it keeps its colour. The legend
        // circle is redrawn on every call.
        if (owner == a || owner < 0) {
            owner = a;
            DrawLegendCircle(k);
            return k;
        }
    }
    return -1;
}

} // namespace

void ResetSemaphorePicture(int maxX, int maxY) {
    MaxX = maxX;
    MaxY = maxY;
    Picture.ProcessRadius = maxX / 25;
    Picture.SemaphoreRadius = maxY / 65;
    Picture.SemaphoreDistance = Picture.ProcessRadius + Picture.SemaphoreRadius;
    for (int k = 0; k <= SemaphoreColourMax; ++k)
        Picture.SemaphoreColours[k] = -1;
    for (int i = 0; i <= PictureMax; ++i) {
        ProcessPicture &r = Picture.ProcessPictures[i];
        r.name.fill(' ');
        r.inUse = false;
        // Records fill columns of three from top to bottom. With maxX 639 and maxY 479, record 4
        // has column 1 and row 1, so its centre is 79 * 3 = 237 across and 53 * 5 = 265 down.
        r.centreX = static_cast<int16_t>(maxX / 8 * (2 * (i / 3) + 1));
        r.centreY = static_cast<int16_t>(maxY / 9 * (2 * (i % 3) + 3));
        r.colour = static_cast<int16_t>(i);
        for (HeldSemaphore &h : r.held)
            h = {-1, -1};
    }
}

void HeldPosition(int p, int j, int &x, int &y) {
    const ProcessPicture &r = Picture.ProcessPictures[p];
    const int d = Picture.SemaphoreDistance;
    x = r.centreX;
    y = r.centreY;
    switch (j) {
        case 1: y += d; break;  // below
        case 2: y -= d; break;  // above
        case 3: x -= d; break;  // left
        default: x += d; break; // right
    }
}

void OpenSemaphoreDisplay() {
    std::string message;
    if (!platform::OpenGraphics(message)) {
        platform::ConWriteLine("graphics error:" + message);
        platform::ConWriteLine("program aborted ..");
        platform::EndProcess(0);
    }
    ResetSemaphorePicture(platform::GetMaxX(), platform::GetMaxY());
    platform::SetColour(platform::ColourRed);
    platform::OutTextCentred(300, 5, "Semaphores");
    platform::GraphicsPresent(true);
}

void SetProcessState(std::string_view name, int p, int colour) {
    if (!ValidProcess(p)) return;
    ProcessPicture &r = Picture.ProcessPictures[p];
    r.colour = static_cast<int16_t>(colour);
    // The colour changes on every call, but the name and the empty positions are set only on first
    // use; clearing them again would lose the semaphores held.
    if (r.inUse) return;
    r.name.fill(' ');
    for (size_t i = 0; i < name.size() && i < r.name.size(); ++i)
        r.name[i] = name[i];
    r.inUse = true;
    for (HeldSemaphore &h : r.held)
        h = {-1, -1};
}

void DrawProcesses() {
    for (int p = 0; p <= PictureMax; ++p) {
        const ProcessPicture &r = Picture.ProcessPictures[p];
        if (!r.inUse) continue;
        for (int j = 1; j <= HeldMax; ++j) {
            if (r.held[j].heldAddress < 0) continue;
            int x, y;
            HeldPosition(p, j, x, y);
            DrawFilledCircle(x, y, Picture.SemaphoreRadius, r.held[j].heldColour);
        }
        DrawFilledCircle(r.centreX, r.centreY, Picture.ProcessRadius, r.colour);
        platform::SetColour(platform::ColourBlue);
        platform::OutTextCentred(r.centreX, r.centreY - 10, std::string_view(r.name.data(), 4));
    }
}

void TakeSemaphore(int p, int a) {
    if (!ValidProcess(p)) return;
    // The colour is settled before a position is sought, so a semaphore gets its legend entry even
    // when all four positions of this process are taken and nothing is attached.
    const int k = SemaphoreColourOf(a);
    if (k < 0) return;
    ProcessPicture &r = Picture.ProcessPictures[p];
    for (int j = 1; j <= HeldMax; ++j) {
        if (r.held[j].heldAddress >= 0) continue;
        r.held[j] = {static_cast<int16_t>(k), static_cast<int16_t>(a)};
        int x, y;
        HeldPosition(p, j, x, y);
        DrawFilledCircle(x, y, Picture.SemaphoreRadius, k);
        return;
    }
}

void ReleaseSemaphore(int p, int a) {
    if (!ValidProcess(p)) return;
    ProcessPicture &r = Picture.ProcessPictures[p];
    for (int j = 1; j <= HeldMax; ++j) {
        // Only the first match is freed: an address taken twice occupies two positions and needs
        // two releases. Its colour slot stays assigned.
        if (r.held[j].heldAddress != a) continue;
        r.held[j] = {-1, -1};
        int x, y;
        HeldPosition(p, j, x, y);
        EraseCircle(x, y, Picture.SemaphoreRadius);
        return;
    }
}

void ShowProcessText(int p, std::string_view text) {
    if (!ValidProcess(p)) return;
    const ProcessPicture &r = Picture.ProcessPictures[p];
    platform::SetColour(platform::ColourBlue);
    platform::OutTextCentred(r.centreX, r.centreY, text.substr(0, 6));
}
