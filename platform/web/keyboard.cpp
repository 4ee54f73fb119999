// The keyboard in the page: the page's Stop button and Ctrl-C request the
// user break, and keys pressed while the trace screen or the canvas is shown
// are queued for ReadKey. The keyboard poll also hands control back to the
// page once the current slice of the run has taken its time (platform/host.h).
#include "platform/keyboard.h"

#include "platform/console.h"
#include "platform/delay.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "platform/terminal.h"
#include "platform/web/page.h"
#include "platform/web/slice.h"

namespace platform {

void PollKeys() {
    if (web::StopAsked()) RequestStop();
    EndIfStopRequested();
    web::PageInput &in = web::Page();
    // The keys typed meanwhile are swallowed, a Ctrl-C among them ends the run.
    bool sawBreak = false;
    for (int key : in.keys)
        if (key == KeyCtrlC) sawBreak = true;
    in.keys.clear();
    if (sawBreak) StopNow();
    GraphicsPresent(false);
    TermRefresh(false);
    if (web::SliceSpent()) RunPause = true;
}

int ReadKey() {
    EndIfStopRequested();
    int key;
    if (GraphicsOpen()) {
        key = GraphicsReadKey();
    } else if (TermActive()) {
        key = TermReadKey();
    } else {
        int c = ConGet();
        key = (c < 0 || c == '\n') ? KeyEnter : c;
    }
    if (key == KeyCtrlC) StopNow();
    return key;
}

} // namespace platform
