#include "platform/delay.h"

#include <ctime>

#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace platform {

void Delay(int ms) {
    if (ms <= 0) return;
    EndIfStopRequested();
    if (GraphicsOpen()) {
        GraphicsWait(ms);
        PollKeys(); // and what was typed at the console meanwhile
        return;
    }
    const long long end = MonotonicMs() + ms;
    for (;;) {
        long long left = end - MonotonicMs();
        if (left <= 0) break;
        if (TermActive()) {
            // Watch the keys meanwhile: a long swap delay must not hold off
            // a Ctrl-C until the next poll.
            if (TermWaitKey(static_cast<int>(left)) && TermPollBreak()) StopNow();
        } else {
            timespec pause{static_cast<time_t>(left / 1000),
                           static_cast<long>(left % 1000) * 1000000};
            nanosleep(&pause, nullptr); // an interruption only ends this pause early
        }
        EndIfStopRequested();
    }
}

} // namespace platform
