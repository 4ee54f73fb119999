#include "platform/process.h"

#include "platform/console.h"

namespace platform {

namespace {
constexpr int MaxActions = 16;
void (*actions[MaxActions])();
int actionCount = 0;
} // namespace

void AtProcessEnd(void (*action)()) {
    for (int i = 0; i < actionCount; ++i)
        if (actions[i] == action) return;
    if (actionCount < MaxActions) actions[actionCount++] = action;
}

void RunEndActions() {
    // Each action runs once even if an action itself ends the process.
    while (actionCount > 0) {
        void (*action)() = actions[--actionCount];
        action();
    }
    ConFlush();
}

void EndProcess(int code) {
    RunEndActions();
    throw ProcessEnd{code};
}

} // namespace platform
