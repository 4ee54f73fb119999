// The codes of the keys that the terminal, the graphics window and the
// keyboard poll tell apart. Ctrl-C is a stop request (platform/process.h).
#pragma once

namespace platform {

constexpr int KeyCtrlC = 3;
constexpr int KeyBackspace = 8;
constexpr int KeyEnter = 13;
constexpr int KeyCtrlD = 4;
constexpr int KeyCtrlZ = 26;
constexpr int KeyEscape = 27;
constexpr int KeyDelete = 127;

} // namespace platform
