#include "driver/halvic.h"

#include "compiler/compile.h"
#include "driver/tables.h"
#include "interp/interpret.h"
#include "platform/console.h"
#include "platform/process.h"

void RunHalvic(int, const char *const *) {
    ResetTables();
    ResetOptions();
    platform::EndProcess(0);
}
