/*
 * Moves whole files through POSIX descriptors, looping because one read or write may transfer only
 * part of what was asked.
 */
#include "platform/bytefile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // A close can report a write error that was held back, so it counts against success too.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    return ok;
}

ReadBytesResult ReadFileBytes(const std::string &path, size_t max, std::vector<uint8_t> &bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ReadBytesResult::NotOpened;
    // The buffer grows as bytes come, so that a large max costs nothing.
    constexpr size_t Chunk = size_t{1} << 16;
    bytes.clear();
    size_t done = 0;
    bool ok = true;
    while (done < max) {
        // Runs only when the buffer is full, and doubles it: 65536, 131072, 262144 bytes, with max
        // as the ceiling.
        if (bytes.size() == done) bytes.resize(std::min(max, done + std::max(Chunk, done)));
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // Cuts off the zero-filled tail that no read reached; after a failure the bytes read so far
    // remain.
    bytes.resize(done);
    return ok ? ReadBytesResult::Read : ReadBytesResult::Failed;
}

} // namespace platform
