// halvic-steps NAME: runs NAME.OBJ as `halvic NAME -e` does, in-process with
// the console captured and no input, and writes the number of interpreted
// steps without the 16-bit wrap (Machine.Steps) and the number of scheduling
// decisions.
#include <string>

#include "driver/halvic.h"
#include "interp/machine.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        platform::ScreenWrite("usage: halvic-steps NAME\n");
        return 2;
    }
    std::string out, screen;
    platform::ConUseStrings("", &out, &screen);
    const char *args[] = {"halvic", argv[1], "-e"};
    try {
        RunHalvic(3, args);
    } catch (const platform::ProcessEnd &) {
    }
    platform::ConFlush();
    platform::ConUseStandardStreams();
    platform::ConWriteLine(std::to_string(Machine.Steps) + " " + std::to_string(Machine.Decisions));
    platform::ConFlush();
    return 0;
}
