// Fuzz target: the object-file loader and the interpreter. The first 7040
// bytes of a case are the object file (a shorter case is padded with zero
// bytes, after the loader has been shown it as it is); the bytes after them
// are the program's console input. A file the loader accepts is run within a
// step budget in the fast and in the reference mode, which must agree
// (differential.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "differential.h"
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::EnterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t objectSize = static_cast<size_t>(ObjectFileSize);
    std::string input;
    if (size > objectSize)
        input.assign(reinterpret_cast<const char *>(data) + objectSize, size - objectSize);
    bool accepted = false;
    fuzz::RunCase("", [&] {
        ResetTables();
        ResetOptions();
        std::string name, error;
        if (size < objectSize && DecodeObject(data, size, Tables, &name, &error)) std::abort();
        std::vector<uint8_t> image(objectSize, 0);
        std::copy_n(data, std::min(size, objectSize), image.begin());
        ResetTables();
        accepted = DecodeObject(image.data(), image.size(), Tables, &name, &error);
    });
    if (accepted) fuzz::RunBothModes(input);
    return 0;
}
