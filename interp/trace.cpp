#include "interp/trace.h"

// Placeholders until the trace window lands.
void PollKeyboard() {}
void WaitForEnter() {}
int ReadKeyNoEcho() {
    return 13;
}
void SetUpTrace() {}
void ShowTraceWindow() {}
void ClearTrace() {}
void ShowProcessGraphics() {}
