/*
 * Turns a ProcessEnd thrown during the run into the process's exit code.
 */
#include "driver/halvic.h"
#include "platform/process.h"

int main(int argc, char **argv) {
    platform::StartProcess();
    try {
        RunHalvic(argc, argv);
    } catch (const platform::ProcessEnd &end) {
        return end.code;
    }
    return 0;
}
