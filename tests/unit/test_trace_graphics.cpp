// Option G in a window of SDL's offscreen driver (chosen by the test, so no
// display is needed): the picture after a whole run, saved as
// semaphore_display.bmp in the test's folder for a person to look at, the
// keys read from the window, and the window answering the prompts. Then a
// virtual X display (Xvfb) where the window's place on the screen shows, and
// the keys typed at a terminal during a run.
#include <gtest/gtest.h>

#include <SDL.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "compiler_fixture.h"
#include "driver/halvic.h"
#include "driver/objfile.h"
#include "interp/interpret.h"
#include "interp/machine.h"
#include "interp/trace.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "program/tables.h"
#include "tests/unit/temp_folder.h"
#include "semdisplay/semdisplay.h"
#include "redirect.h"

// In the sanitizer build: the D-Bus library that SDL's X11 driver starts
// keeps one buffer to the end of the process.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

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

// The console on standard input from a pipe and standard output into a file,
// with the window open.
class GraphicsConsole : public GraphicsKeys {
  protected:
    void SetUp() override {
        GraphicsKeys::SetUp();
        ConUseStandardStreams(); // reads the pipe from now on
    }
    void TearDown() override {
        ConUseStandardStreams();
        GraphicsKeys::TearDown();
    }
    Redirect input{0};
    Redirect output{1};
};

TEST_F(GraphicsConsole, EnterInTheWindowOrALineAnswersAPrompt) {
    // Nothing typed at the console: Enter in the window answers, other keys
    // before it are swallowed.
    PushKey(SDLK_x);
    PushKey(SDLK_RETURN);
    PushKey(SDLK_z);
    EXPECT_TRUE(ConReadLine());
    EXPECT_EQ(ReadKeyNoEcho(), 'z');
    // A line typed at the console answers as well, and is read.
    input.Feed("TYPED\nNEXT\n");
    EXPECT_TRUE(ConReadLine());
    EXPECT_EQ(ConGet(), 'N');
    // Once the console input has ended, the window's Enter is awaited.
    input.EndInput();
    EXPECT_TRUE(ConReadLine()); // the rest of NEXT
    PushKey(SDLK_a);
    PushKey(SDLK_RETURN);
    PushKey(SDLK_z);
    EXPECT_FALSE(ConReadLine());
    EXPECT_EQ(ReadKeyNoEcho(), 'z');
}

TEST_F(GraphicsConsole, TheWindowStaysUntilTheClosingPromptIsAnswered) {
    ResetOptions();
    Options.OptGraphics = true;
    PushKey(SDLK_RETURN);
    // A line typed at the console only later: were the window closed before
    // the prompt, the prompt would wait for that line and read it.
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        input.Feed("LATER\n");
    });
    EXPECT_THROW(ClosingPrompt(), ProcessEnd);
    EXPECT_FALSE(GraphicsOpen()); // closed once answered
    later.join();
    EXPECT_EQ(input.Unread(), "LATER\n");
    EXPECT_EQ(output.Text(), "\nPress <ENTER> To Return To The Main Menu\n");
    ResetOptions();
}

// A virtual X display of the given size, on a display number it chooses.
class Xvfb {
  public:
    Xvfb(int width, int height) {
        int ready[2];
        if (pipe(ready) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(ready[1]);
        // No reset when the last client leaves: a reset refuses clients for
        // a moment.
        const char *argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                              screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        // The server writes the display number it has taken.
        pollfd p{ready[0], POLLIN, 0};
        char number[16] = {};
        if (pid_ > 0 && poll(&p, 1, 20000) > 0 && read(ready[0], number, sizeof number - 1) > 0)
            display_ = ":" + std::string(number, strcspn(number, "\n"));
        close(ready[0]);
        // Its socket may take clients a moment later.
        for (int i = 0; !display_.empty() && !Accepts(); ++i) {
            if (i == 200) display_.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string &Display() const { return display_; } // empty: not started

  private:
    bool Accepts() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s",
                 display_.c_str() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool accepted =
            fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0) close(fd);
        return accepted;
    }
    pid_t pid_ = -1;
    std::string display_;
};

bool XvfbInstalled() {
    return system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// The window's environment on X: the display, no Wayland and no runtime
// folder, and no driver asked for.
void UseXDisplay(const std::string &display) {
    setenv("DISPLAY", display.c_str(), 1);
    for (const char *name :
         {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"})
        unsetenv(name);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
}

// On a virtual screen of width by height: the window opens at (x, y),
// Enter in it answers a prompt, and the libraries write nothing to standard
// error. One X server per test: a second one in the same process is not
// always reached by SDL.
void ExpectWindowOnXAt(int width, int height, int x, int y) {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb server(width, height);
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    UseXDisplay(server.Display());
    Redirect standardError(2);
    std::string message;
    ASSERT_TRUE(OpenGraphics(message)) << message;
    int shownX = -1000, shownY = -1000;
    EXPECT_TRUE(GraphicsWindowPosition(shownX, shownY));
    EXPECT_EQ(shownX, x);
    EXPECT_EQ(shownY, y);
    {
        Redirect input(0);
        ConUseStandardStreams();
        PushKey(SDLK_RETURN);
        EXPECT_TRUE(ConReadLine());
        ConUseStandardStreams();
    }
    CloseGraphics();
    EXPECT_EQ(standardError.Text(), "");
    unsetenv("DISPLAY");
}

// Centred where the screen is large enough; at the top left (title and first
// column visible) where it is smaller than the window.
TEST(GraphicsOnX, CentredOnALargeScreen) {
    ExpectWindowOnXAt(800, 600, 80, 60);
}

TEST(GraphicsOnX, TopLeftOnASmallScreen) {
    ExpectWindowOnXAt(320, 240, 0, 0);
}

// Keys typed at the terminal while a G run computes are swallowed, as a line
// typed there would otherwise answer the post-mortem or the closing prompt.
// The child, a disabled test run with a terminal of its own as standard
// input, sees a line waiting there and polls the keyboard once.
TEST(GraphicsTerminalKeys, TypedLinesAreSwallowed) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A session of its own, with the terminal as its controlling one.
        setsid();
        const int fd = open(terminal.c_str(), O_RDWR);
        if (fd < 0) _exit(2);
        dup2(fd, 0);
        execl(self, self, "--gtest_also_run_disabled_tests",
              "--gtest_filter=GraphicsTerminalChild.*", static_cast<char *>(nullptr));
        _exit(2);
    }
    const std::string line = "TYPED\n";
    ASSERT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Reading the terminal's side keeps the child from blocking on its output.
    int status = 0;
    for (int i = 0; i < 600 && waitpid(child, &status, WNOHANG) == 0; ++i) {
        char chunk[512];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && read(master, chunk, sizeof chunk) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the typed line was not swallowed";
}

TEST(GraphicsTerminalChild, DISABLED_PollSwallowsTheTypedLine) {
    UseOffscreenDriver();
    std::string message;
    ASSERT_TRUE(OpenGraphics(message)) << message;
    pollfd p{0, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "no line came";
    PollKeyboard();
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the line is still there";
    CloseGraphics();
}

} // namespace
