// What a host that owns the event loop needs to get control back from a run:
// the web page cannot block in a read or a delay, so its console and keyboard
// throw InputPending when no input has come yet, and its keyboard poll and
// delay ask the run loop to return between two steps. The Linux side does
// neither: its reads block and the pause is never asked for.
#pragma once

namespace platform {

// Thrown by a console or keyboard read that has no input yet. A read consumes
// nothing before it throws (blanks and line ends skipped before a number
// aside), so the instruction that read runs again, unchanged, on resume.
struct InputPending {};

// Set by the host to make the run loop return before its next fetch
// (ContinueInterpret); the host clears it before it resumes the run.
extern bool RunPause;
inline bool RunPauseRequested() {
    return RunPause;
}

} // namespace platform
