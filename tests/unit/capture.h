// Runs the program in the tables with the console reading `input`; returns
// what it wrote to the console.
#pragma once

#include <string>

#include "interp/interpret.h"
#include "platform/console.h"

inline std::string RunCaptured(const std::string &input = "") {
    std::string out;
    platform::ConUseStrings(input, &out);
    Interpret();
    platform::ConUseStandardStreams();
    return out;
}
