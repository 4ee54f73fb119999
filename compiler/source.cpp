#include "compiler/source.h"

#include "driver/tables.h"
#include "platform/process.h"

// Placeholders; the reader follows.
bool OpenSource(const std::string &) {
    return false;
}
void UseSourceText(std::string) {}
void ResetSource() {
    Source = SourceState{};
}
void NextChar() {}
void ReportError(int) {}
void EndSkip() {}
int64_t CurrentPosition() {
    return 0;
}
std::string RightAligned(int64_t value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}
void FatalTableOverflow(int) {
    platform::EndProcess();
}
