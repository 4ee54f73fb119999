// How long the run may hold the page before it returns to it: a slice of
// the run ends at the first keyboard poll after SliceMs.
#pragma once

namespace platform::web {

constexpr int SliceMs = 25;

void StartSlice(); // the page resumes the run
bool SliceSpent();

// The next key from the page's queue; without one, waits for it.
int NextKey();

} // namespace platform::web
