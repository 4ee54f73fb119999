// How long the run may hold the page before it returns to it: a slice of
// the run ends at the first keyboard poll after SliceMs.
#pragma once

namespace platform::web {

constexpr int SliceMs = 25;

void StartSlice(); // the page resumes the run
bool SliceSpent();
// While held, a slice never ends: for a call that runs to its end on a
// thread of its own (the search, in the page's worker), where a pause
// would cut one of its runs short.
void HoldSlices(bool hold);

// The next key from the page's queue; without one, waits for it.
int NextKey();

} // namespace platform::web
