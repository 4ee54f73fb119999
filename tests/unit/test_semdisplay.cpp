// The semaphore display's picture state and its drawing on the in-memory
// screen (no window: the picture is reset for the raster's 640 by 480).
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"
#include "redirect.h"
#include "semdisplay/semdisplay.h"

namespace {

using namespace platform;

class SemDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRaster();
        ResetSemaphorePicture(GetMaxX(), GetMaxY());
    }
    static std::vector<int> Screen() {
        std::vector<int> pixels;
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x)
                pixels.push_back(GetPixel(x, y));
        return pixels;
    }
    static const ProcessPicture &Record(int p) { return Picture.ProcessPictures[p]; }
    static std::string Name(int p) { return std::string(Record(p).name.data(), 10); }
};

TEST_F(SemDisplay, MeasuresAndStartState) {
    // W = 639, H = 479: 639 div 25 = 25, 479 div 65 = 7.
    EXPECT_EQ(Picture.ProcessRadius, 25);
    EXPECT_EQ(Picture.SemaphoreRadius, 7);
    EXPECT_EQ(Picture.SemaphoreDistance, 32);
    // Columns at (639 div 8) * 1, 3, 5, 7 and rows at (479 div 9) * 3, 5, 7.
    const int xs[] = {79, 237, 395, 553};
    const int ys[] = {159, 265, 371};
    for (int i = 0; i <= PictureMax; ++i) {
        EXPECT_EQ(Record(i).centreX, xs[i / 3]) << i;
        EXPECT_EQ(Record(i).centreY, ys[i % 3]) << i;
        EXPECT_EQ(Record(i).colour, i);
        EXPECT_FALSE(Record(i).inUse);
        EXPECT_EQ(Name(i), "          ");
        for (int j = 1; j <= HeldMax; ++j) {
            EXPECT_EQ(Record(i).held[j].heldColour, -1);
            EXPECT_EQ(Record(i).held[j].heldAddress, -1);
        }
    }
    for (int k = 1; k <= SemaphoreColourMax; ++k)
        EXPECT_EQ(Picture.SemaphoreColours[k], -1);
    // Held positions around record 4 (237, 265): below, above, left, right.
    int x, y;
    HeldPosition(4, 1, x, y);
    EXPECT_EQ(std::pair(x, y), std::pair(237, 297));
    HeldPosition(4, 2, x, y);
    EXPECT_EQ(std::pair(x, y), std::pair(237, 233));
    HeldPosition(4, 3, x, y);
    EXPECT_EQ(std::pair(x, y), std::pair(205, 265));
    HeldPosition(4, 4, x, y);
    EXPECT_EQ(std::pair(x, y), std::pair(269, 265));
}

TEST_F(SemDisplay, NameIsKeptAfterTheFirstState) {
    SetProcessState("PRODUCERXYZ", 2, ColourGreen);
    EXPECT_TRUE(Record(2).inUse);
    EXPECT_EQ(Name(2), "PRODUCERXY"); // cut to ten characters
    EXPECT_EQ(Record(2).colour, ColourGreen);
    TakeSemaphore(2, 300);
    SetProcessState("CONSUMER", 2, ColourWhite);
    EXPECT_EQ(Name(2), "PRODUCERXY");
    EXPECT_EQ(Record(2).colour, ColourWhite);
    EXPECT_EQ(Record(2).held[1].heldAddress, 300); // a later state keeps the semaphores
    SetProcessState("P", 11, ColourGreen);         // no such record: nothing happens
    SetProcessState("P", -1, ColourGreen);
}

TEST_F(SemDisplay, ColoursAreHandedOutInOrderAndKept) {
    TakeSemaphore(1, 100);
    TakeSemaphore(4, 200);
    TakeSemaphore(7, 100);
    EXPECT_EQ(Picture.SemaphoreColours[1], 100);
    EXPECT_EQ(Picture.SemaphoreColours[2], 200);
    EXPECT_EQ(Picture.SemaphoreColours[3], -1);
    EXPECT_EQ(Record(1).held[1].heldColour, 1);
    EXPECT_EQ(Record(4).held[1].heldColour, 2);
    EXPECT_EQ(Record(7).held[1].heldColour, 1);
    // Legend circles at (53 k, 47); the attached circles below each centre.
    EXPECT_EQ(GetPixel(53, 47), ColourBlue);
    EXPECT_EQ(GetPixel(106, 47), ColourGreen);
    EXPECT_EQ(GetPixel(159, 47), ColourBlack);
    EXPECT_EQ(GetPixel(79, 265 + 32), ColourBlue);   // record 1 (79, 265)
    EXPECT_EQ(GetPixel(237, 265 + 32), ColourGreen); // record 4 (237, 265)
    EXPECT_EQ(GetPixel(395, 265 + 32), ColourBlue);  // record 7 (395, 265)
    // Filled up to the outline of radius 7, and no further.
    EXPECT_EQ(GetPixel(79 + 6, 297), ColourBlue);
    EXPECT_EQ(GetPixel(79 + 8, 297), ColourBlack);
}

TEST_F(SemDisplay, FifthSemaphoreOfAProcessIsNotDrawn) {
    for (int a = 1; a <= 5; ++a)
        TakeSemaphore(0, 10 * a);
    for (int j = 1; j <= HeldMax; ++j)
        EXPECT_EQ(Record(0).held[j].heldAddress, 10 * j);
    // Its colour is claimed and its legend circle drawn all the same.
    EXPECT_EQ(Picture.SemaphoreColours[5], 50);
    EXPECT_EQ(GetPixel(5 * 53, 47), 5);
    // Positions 1..4 of record 0 (79, 159) show colours 1..4.
    EXPECT_EQ(GetPixel(79, 191), 1);
    EXPECT_EQ(GetPixel(79, 127), 2);
    EXPECT_EQ(GetPixel(47, 159), 3);
    EXPECT_EQ(GetPixel(111, 159), 4);
    int colour5 = 0;
    for (int p : Screen())
        colour5 += p == 5;
    int legend = 0;
    for (int y = 40; y <= 54; ++y)
        for (int x = 258; x <= 272; ++x)
            legend += GetPixel(x, y) == 5;
    EXPECT_EQ(colour5, legend); // colour 5 appears only in its legend circle
}

TEST_F(SemDisplay, EleventhSemaphoreIsNeverDrawn) {
    for (int a = 1; a <= 10; ++a)
        TakeSemaphore(a % 10, 100 + a);
    const std::vector<int> before = Screen();
    TakeSemaphore(1, 999);
    EXPECT_EQ(Screen(), before);
    for (int j = 1; j <= HeldMax; ++j)
        EXPECT_NE(Record(1).held[j].heldAddress, 999);
}

TEST_F(SemDisplay, ReleaseRemovesTheFirstMatchingCircleOnly) {
    TakeSemaphore(3, 77);
    TakeSemaphore(3, 77); // the same semaphore twice: positions 1 and 2
    EXPECT_EQ(Record(3).held[1].heldAddress, 77);
    EXPECT_EQ(Record(3).held[2].heldAddress, 77);
    // Record 3 stands at (237, 159): position 1 at y 191, position 2 at y 127.
    EXPECT_EQ(GetPixel(237, 191), ColourBlue);
    EXPECT_EQ(GetPixel(237, 127), ColourBlue);

    const std::vector<int> before = Screen();
    ReleaseSemaphore(3, 78); // not shown by the process: nothing changes
    ReleaseSemaphore(5, 77);
    EXPECT_EQ(Screen(), before);
    EXPECT_EQ(Record(3).held[1].heldAddress, 77);

    ReleaseSemaphore(3, 77);
    EXPECT_EQ(Record(3).held[1].heldAddress, -1);
    EXPECT_EQ(Record(3).held[1].heldColour, -1);
    EXPECT_EQ(Record(3).held[2].heldAddress, 77);
    // The square around position 1 is cleared; position 2 stays.
    for (int y = 191 - 7; y <= 191 + 7; ++y)
        for (int x = 237 - 7; x <= 237 + 7; ++x)
            EXPECT_EQ(GetPixel(x, y), ColourBlack);
    EXPECT_EQ(GetPixel(237, 127), ColourBlue);
    // The freed position is the first one used again.
    TakeSemaphore(3, 88);
    EXPECT_EQ(Record(3).held[1].heldAddress, 88);
    EXPECT_EQ(GetPixel(237, 191), ColourGreen);
}

TEST_F(SemDisplay, DrawProcessesPaintsStatesSemaphoresAndNames) {
    SetProcessState("main      ", 0, ColourRed);
    SetProcessState("WRITER    ", 1, ColourGreen);
    TakeSemaphore(1, 5);
    // Overpaint the attached circle to see that the redraw restores it.
    SetColour(ColourBlack);
    SetFillColour(ColourBlack);
    FloodFill(79, 297, ColourWhite);
    DrawProcesses();
    EXPECT_EQ(GetPixel(79, 159), ColourRed);
    EXPECT_EQ(GetPixel(79, 265), ColourGreen);
    EXPECT_EQ(GetPixel(79 + 24, 265), ColourGreen);
    EXPECT_EQ(GetPixel(79 + 26, 265), ColourBlack);
    EXPECT_EQ(GetPixel(79, 297), ColourBlue);
    // Four letters of the name in blue, centred 10 above the centre:
    // x 63..94, y 251..258; nothing blue elsewhere inside the circle.
    int inName = 0, inCircle = 0;
    for (int y = 265 - 25; y <= 265 + 25; ++y)
        for (int x = 79 - 25; x <= 79 + 25; ++x) {
            if (GetPixel(x, y) != ColourBlue) continue;
            ++inCircle;
            inName += x >= 63 && x <= 94 && y >= 251 && y <= 258;
        }
    EXPECT_GT(inName, 0);
    EXPECT_EQ(inName, inCircle);
    // A change of state repaints the inside over the old colour and text.
    ShowProcessText(1, "HELLO");
    SetProcessState("", 1, ColourYellow);
    DrawProcesses();
    for (int y = 261; y <= 268; ++y)
        for (int x = 79 - 20; x <= 79 + 20; ++x)
            EXPECT_EQ(GetPixel(x, y), ColourYellow);
}

TEST_F(SemDisplay, ProcessTextShowsAtMostSixCharacters) {
    ShowProcessText(6, "ABCDEFGHIJ");
    // Record 6 at (395, 159). Six characters centred: x 371..418, y 155..162;
    // eight or more would reach past those columns.
    int inside = 0, total = 0;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            if (GetPixel(x, y) == ColourBlue) {
                ++total;
                inside += x >= 371 && x <= 418 && y >= 155 && y <= 162;
            }
    EXPECT_GT(total, 0);
    EXPECT_EQ(inside, total);
    int firstColumn = 0; // the A's left stroke stands in column 1 of its cell
    for (int y = 155; y <= 162; ++y)
        firstColumn += GetPixel(372, y) == ColourBlue;
    EXPECT_GT(firstColumn, 0);
}

TEST(SemDisplayOpen, FailureMessageAndEnd) {
    // A video driver that does not exist stands for a machine without display.
    std::string out;
    ConUseStrings("", &out);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "nosuchdriver");
    EXPECT_THROW(OpenSemaphoreDisplay(), ProcessEnd);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    ConUseStandardStreams();
    ASSERT_EQ(out.rfind("graphics error:", 0), 0u) << out;
    const size_t lineEnd = out.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_GT(lineEnd, std::string("graphics error:").size()); // the library's message follows
    EXPECT_EQ(out.substr(lineEnd + 1), "program aborted ..\n");
    EXPECT_FALSE(GraphicsOpen());
}

TEST(SemDisplayOpen, NoDisplayIsReportedAlone) {
    // Without a display SDL would fall back to a driver that shows nothing; an
    // empty SDL_VIDEODRIVER asks for no driver. The libraries say nothing on
    // standard error of their own: only the two lines are written.
    struct Environment {
        const char *videoDriver; // null: unset
        const char *runtimeDir;
    };
    for (const Environment &e : {Environment{nullptr, nullptr}, Environment{"", nullptr},
                                 Environment{"", "run"}, Environment{nullptr, "/nonexistent"}}) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("WAYLAND_SOCKET");
        e.videoDriver ? setenv("SDL_VIDEODRIVER", e.videoDriver, 1) : unsetenv("SDL_VIDEODRIVER");
        e.runtimeDir ? setenv("XDG_RUNTIME_DIR", e.runtimeDir, 1) : unsetenv("XDG_RUNTIME_DIR");
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        std::string out;
        ConUseStrings("", &out);
        std::string errors;
        {
            Redirect standardError(2);
            EXPECT_THROW(OpenSemaphoreDisplay(), ProcessEnd);
            errors = standardError.Text();
        }
        ConUseStandardStreams();
        unsetenv("SDL_VIDEODRIVER");
        const std::string context = std::string("SDL_VIDEODRIVER ") +
                                    (e.videoDriver ? "empty" : "unset") + ", XDG_RUNTIME_DIR " +
                                    (e.runtimeDir ? e.runtimeDir : "unset");
        EXPECT_EQ(out, "graphics error:no display is available\nprogram aborted ..\n") << context;
        EXPECT_EQ(errors, "") << context;
        EXPECT_FALSE(GraphicsOpen()) << context;
    }
}

} // namespace
