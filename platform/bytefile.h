// Files of bytes read and written whole, without any translation: the object
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Creates or replaces the file at path with bytes; false when they could not
// all be written or the file could not be closed.
bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

enum class ReadBytesResult {
    Read,      // the bytes are there (fewer than asked for when the file is shorter)
    NotOpened, // the file cannot be opened
    Failed,    // reading failed
};

// Reads at most max bytes from the start of the file at path into bytes.
ReadBytesResult ReadFileBytes(const std::string &path, size_t max, std::vector<uint8_t> &bytes);

} // namespace platform
