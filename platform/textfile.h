// Buffered text files in the DOS manner: lines may end in CR LF or LF (both
// read as one '\n'), and a Ctrl-Z (code 26) ends the file. Used for the source,
// the program's data files and the console's standard input.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class TextReader {
  public:
    TextReader() = default;
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;
    ~TextReader() { Close(); }

    bool Open(const std::string &path); // false when the file cannot be opened
    void OpenFd(int fd);                // reads fd without taking it over
    void OpenString(std::string data);  // reads a text held in memory
    void Close();
    bool IsOpen() const { return open_; }

    int Peek(); // the next character (0..255), or -1 at the end
    int Get();
    bool AtEnd() { return Peek() < 0; }
    bool AtLineEnd() {
        int c = Peek();
        return c < 0 || c == '\n';
    }
    // Reads the rest of the current line without its line end; false at the end.
    bool GetLine(std::string &line);
    // Skips the rest of the current line and its line end, holding none of it
    // (a line may be longer than memory); false at the end.
    bool SkipLine();
    bool ReadFailed() const { return failed_; }
    // Whether the next Peek returns without reading the source: bytes are
    // buffered, or the source has ended.
    bool Pending() const { return pos_ < text_.size() || ended_; }

  private:
    bool Fill(size_t wanted); // makes `wanted` bytes available unless the input ends
    int fd_ = -1;
    bool ownsFd_ = false;
    bool open_ = false;
    bool ended_ = false; // no more bytes from the source
    bool failed_ = false;
    std::string text_; // buffer
    size_t pos_ = 0;
};

class TextWriter {
  public:
    TextWriter() = default;
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;
    ~TextWriter() { Close(); }

    bool Create(const std::string &path); // creates or empties the file
    bool Close();                         // false when writing or closing failed
    bool IsOpen() const { return fd_ >= 0; }
    void Write(std::string_view text);
    void Put(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= BufferSize) Flush();
    }
    bool Flush();
    bool Failed() const { return failed_; }

  private:
    static constexpr size_t BufferSize = 1 << 16;
    int fd_ = -1;
    bool failed_ = false;
    std::string buffer_;
};

} // namespace platform
