/*
 * Buffers text in both directions over plain file descriptors. The reading calls all go through
 * Peek, which has Fill fetch bytes and settles line ends and the Ctrl-Z end; Get, GetLine and
 * SkipLine build on it. Written text gathers until the buffer reaches BufferSize, and a write
 * failure is remembered until Close reports it.
 */
#include "platform/textfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

namespace {
constexpr size_t ChunkSize = 1 << 16;
constexpr int CtrlZ = 26;
} // namespace

bool TextReader::Open(const std::string &path) {
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    ownsFd_ = true;
    open_ = true;
    return true;
}

void TextReader::OpenFd(int fd) {
    Close();
    fd_ = fd;
    ownsFd_ = false;
    open_ = true;
}

void TextReader::OpenString(std::string data) {
    Close();
    text_ = std::move(data);
    // With ended_ set at once, Fill never tries to read a descriptor. Close has to run first, as
    // it empties text_ and resets ended_.
    ended_ = true;
    open_ = true;
}

void TextReader::Close() {
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    open_ = false;
    ended_ = false;
    failed_ = false;
    text_.clear();
    pos_ = 0;
}

// True when at least one byte is available, even if the input ended short of wanted. Dropping the
// consumed front before each read keeps the buffer from growing with the whole input.
bool TextReader::Fill(size_t wanted) {
    while (!ended_ && text_.size() - pos_ < wanted) {
        EndIfStopRequested(); // an endless input (a device) still yields to a stop signal
        if (pos_ > 0) {
            text_.erase(0, pos_);
            pos_ = 0;
        }
        size_t old = text_.size();
        text_.resize(old + ChunkSize);
        ssize_t n = ::read(fd_, text_.data() + old, ChunkSize);
        if (n < 0 && errno == EINTR) {
            text_.resize(old);
            continue; // a stop signal ends a wait for input at the loop's check
        }
        if (n <= 0) {
            if (n < 0) failed_ = true;
            text_.resize(old);
            ended_ = true;
        } else {
            text_.resize(old + static_cast<size_t>(n));
        }
    }
    return pos_ < text_.size();
}

int TextReader::Peek() {
    if (!open_) return -1;
    if (pos_ >= text_.size() && !Fill(1)) return -1;
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    // The Ctrl-Z is not consumed, so every later call meets it again and the end lasts.
    if (c == CtrlZ) return -1;
    // Only a CR needs the byte after it, so a line typed at a terminal is
    // delivered without waiting for the next one.
    if (c == '\r' && pos_ + 1 >= text_.size()) Fill(2);
    if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        ++pos_; // CR LF reads as one line end
        return '\n';
    }
    return c;
}

int TextReader::Get() {
    int c = Peek();
    if (c >= 0) ++pos_;
    return c;
}

bool TextReader::GetLine(std::string &line) {
    line.clear();
    // Tells the end of input from an empty line: "\n" gives true with an empty result, and so does
    // a last line lacking its line end give true.
    if (Peek() < 0) return false;
    for (;;) {
        int c = Get();
        if (c < 0 || c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
}

bool TextReader::SkipLine() {
    if (Peek() < 0) return false;
    for (int c; (c = Get()) >= 0 && c != '\n';) {
    }
    return true;
}

bool TextWriter::Create(const std::string &path) {
    Close();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    fd_ = fd;
    failed_ = false;
    buffer_.clear();
    buffer_.reserve(BufferSize);
    return true;
}

void TextWriter::Write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= BufferSize) Flush();
}

bool TextWriter::Flush() {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The unwritten rest is dropped below, but failed_ stays set, so later flushes return
            // false too.
            failed_ = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return !failed_;
}

bool TextWriter::Close() {
    if (fd_ < 0) return true;
    Flush();
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    bool ok = !failed_;
    failed_ = false;
    return ok;
}

} // namespace platform
