// Waiting a number of milliseconds (the swap delay of the process displays)
// while the run keeps listening for a stop. The clock the waits are measured
// with comes along (platform/clock.h).
#pragma once

#include "platform/clock.h"

namespace platform {

// Waits ms milliseconds (nothing for 0 or less). A stop request ends the wait
// and the run. With the graphics window open the wait keeps the window
// answering: keys are swallowed and a Ctrl-C there ends the run too.
void Delay(int ms);

} // namespace platform
