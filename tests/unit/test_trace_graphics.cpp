// Option G in a window of SDL's offscreen driver (chosen by the test, so no
// display is needed): the picture after a whole run, and the same picture
// saved to a file and read back; and the keys read from the window.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fstream>
#include <string>

#include "compiler_fixture.h"
#include "driver/halvic.h"
#include "driver/objfile.h"
#include "interp/interpret.h"
#include "interp/machine.h"
#include "interp/trace.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"
#include "program/tables.h"
#include "tests/unit/temp_folder.h"
#include "semdisplay/semdisplay.h"

namespace {

using namespace platform;

void UseOffscreenDriver() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
}

void PushKey(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// RGB of the saved frame at (x, y).
uint32_t FramePixel(SDL_Surface *frame, int x, int y) {
    const auto *row = static_cast<const uint8_t *>(frame->pixels) + y * frame->pitch;
    uint32_t value;
    SDL_memcpy(&value, row + x * 4, 4);
    return value & 0xFFFFFF;
}

TEST(GraphicsRun, PictureAfterARun) {
    const TempWorkingFolder folder;
    const std::string frameFile = folder.Path() + "/semaphore_display.bmp";
    // One process takes the semaphore S (value 1, so WAIT passes) and writes.
    std::ofstream("SEMS.PAS") << "PROGRAM SEMS(OUTPUT);\n"
                                 "VAR S : INTEGER;\n"
                                 "PROCEDURE P;\n"
                                 "BEGIN WAIT(S); WRITE('HELLO WORLD') END;\n"
                                 "BEGIN S := 1; COBEGIN P COEND END.\n";
    std::string listing;
    ConUseStrings("\n", &listing);
    const char *compile[] = {"halvic", "SEMS.PAS", "-C"};
    EXPECT_THROW(RunHalvic(3, compile), ProcessEnd);

    std::string out;
    ConUseStrings("", &out);
    ResetTables();
    ResetOptions();
    Options.OptGraphics = true;
    Options.SourceName = "SEMS.PAS";
    ReadObjectFile(Options.SourceName);
    UseOffscreenDriver();
    Interpret();
    ASSERT_TRUE(GraphicsOpen());
    GraphicsPresent(true);
    ASSERT_TRUE(SaveGraphicsFrame(frameFile));
    CloseGraphics();
    ConUseStandardStreams();
    EXPECT_EQ(out, ""); // under G the program's WRITE goes to the picture

    // Whatever the schedule, every redraw shows the main program (record 0 at
    // (79, 159)) inactive in red and P (record 1 at (79, 265)) current in
    // green; S got colour 1 (blue), attached below P at (79, 297) and in the
    // legend at (53, 47); record 2 (79, 371) was never shown.
    EXPECT_EQ(GetPixel(79, 159), ColourRed);
    EXPECT_EQ(GetPixel(79, 265), ColourGreen);
    EXPECT_EQ(GetPixel(79, 297), ColourBlue);
    EXPECT_EQ(GetPixel(53, 47), ColourBlue);
    EXPECT_EQ(GetPixel(79, 371), ColourBlack);
    int title = 0; // "Semaphores" in red, centred on (300, 5)
    for (int y = 1; y <= 8; ++y)
        for (int x = 260; x <= 339; ++x)
            title += GetPixel(x, y) == ColourRed;
    EXPECT_GT(title, 20);

    // The saved frame is what the window showed.
    SDL_Surface *loaded = SDL_LoadBMP(frameFile.c_str());
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    SDL_Surface *frame = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->w, 640);
    EXPECT_EQ(frame->h, 480);
    EXPECT_EQ(FramePixel(frame, 79, 159), 0xAA0000u);
    EXPECT_EQ(FramePixel(frame, 79, 265), 0x00AA00u);
    EXPECT_EQ(FramePixel(frame, 79, 297), 0x0000AAu);
    EXPECT_EQ(FramePixel(frame, 53, 47), 0x0000AAu);
    EXPECT_EQ(FramePixel(frame, 79, 371), 0x000000u);
    SDL_FreeSurface(frame);
}

class GraphicsSemaphores : public Compiling {};

// The semaphores the picture attaches to each process follow WAIT and SIGNAL
// in every schedule: Q (process 1) either waits on S until P signals it or,
// when P signalled first, passes its WAIT, so Q ends holding S; P (process 2)
// took T and gave it back, and its SIGNAL of S gives up nothing it held.
TEST_F(GraphicsSemaphores, ThePictureFollowsWaitAndSignal) {
    CompileClean("PROGRAM SEMS(OUTPUT);\n"
                 "VAR S, T : INTEGER;\n"
                 "PROCEDURE Q; BEGIN WAIT(S) END;\n"
                 "PROCEDURE P; BEGIN WAIT(T); SIGNAL(T); SIGNAL(S) END;\n"
                 "BEGIN S := 0; T := 1; COBEGIN Q; P COEND END.\n");
    const int s = Entry("S").Adr;
    const auto held = [](int process) {
        std::vector<int> addresses;
        for (int j = 1; j <= HeldMax; ++j)
            if (int a = Picture.ProcessPictures[process].held[j].heldAddress; a >= 0)
                addresses.push_back(a);
        return addresses;
    };
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        FixRandomSeed(seed);
        Options.OptGraphics = true;
        UseOffscreenDriver();
        Interpret();
        CloseGraphics();
        EXPECT_EQ(Machine.Status, RunStatus::Finished) << seed;
        EXPECT_EQ(held(1), std::vector<int>{s}) << seed;
        EXPECT_EQ(held(2), std::vector<int>{}) << seed;
    }
    ClockRandomSeed();
}

class GraphicsKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        UseOffscreenDriver();
        std::string message;
        ASSERT_TRUE(OpenGraphics(message)) << message;
    }
    void TearDown() override { CloseGraphics(); }
};

TEST_F(GraphicsKeys, ReadKeyAndWaitForEnter) {
    PushKey(SDLK_LSHIFT); // a modifier alone is no key
    PushKey(SDLK_q);
    EXPECT_EQ(ReadKeyNoEcho(), 'q');
    PushKey(SDLK_x);
    PushKey(SDLK_SPACE);
    PushKey(SDLK_RETURN);
    PushKey(SDLK_z);
    WaitForEnter(); // consumes through the Enter
    EXPECT_EQ(ReadKeyNoEcho(), 'z');
    PushKey(SDLK_d, KMOD_LCTRL);
    EXPECT_EQ(ReadKeyNoEcho(), 4);
    // Keys typed while the program computes are swallowed by the poll.
    PushKey(SDLK_a);
    PushKey(SDLK_b);
    PollKeyboard();
    PushKey(SDLK_KP_ENTER);
    EXPECT_EQ(ReadKeyNoEcho(), 13);
}

TEST_F(GraphicsKeys, CtrlCAndClosingTheWindowEndTheRun) {
    PushKey(SDLK_a);
    PushKey(SDLK_c, KMOD_RCTRL);
    EXPECT_THROW(PollKeyboard(), ProcessEnd);
    EXPECT_FALSE(GraphicsOpen()); // the end actions closed the window

    // Closing the window cleared SDL's hints: ask for the offscreen driver again.
    std::string message;
    UseOffscreenDriver();
    ASSERT_TRUE(OpenGraphics(message)) << message;
    PushKey(SDLK_c, KMOD_LCTRL);
    EXPECT_THROW(ReadKeyNoEcho(), ProcessEnd);

    UseOffscreenDriver();
    ASSERT_TRUE(OpenGraphics(message)) << message;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_THROW(WaitForEnter(), ProcessEnd);
    EXPECT_FALSE(GraphicsOpen());
}

} // namespace
