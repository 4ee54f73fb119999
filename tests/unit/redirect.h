// A standard stream of the test process pointed elsewhere for a while, at
// the level of its file descriptor, so that what libraries write or read
// there directly is caught too: an output stream into a file whose text the
// test reads, standard input from a pipe the test writes.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

class Redirect {
  public:
    // fd 0: from a pipe (see Feed, EndInput, Unread); fd 1 or 2: into a file.
    explicit Redirect(int fd) : fd_(fd), saved_(dup(fd)) {
        if (fd == 0) {
            int ends[2];
            if (pipe(ends) != 0) return;
            dup2(ends[0], 0);
            close(ends[0]);
            feed_ = ends[1];
        } else {
            file_ = tmpfile();
            if (file_) dup2(fileno(file_), fd);
        }
    }
    ~Redirect() {
        EndInput();
        dup2(saved_, fd_);
        close(saved_);
        if (file_) fclose(file_);
    }
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;

    void Feed(const std::string &text) {
        if (feed_ < 0) return;
        [[maybe_unused]] const ssize_t n = write(feed_, text.data(), text.size());
    }
    void EndInput() {
        if (feed_ >= 0) close(feed_);
        feed_ = -1;
    }
    // What is still unread in the pipe, read now without waiting.
    std::string Unread() {
        std::string text;
        const int flags = fcntl(0, F_GETFL);
        fcntl(0, F_SETFL, flags | O_NONBLOCK);
        char chunk[256];
        for (ssize_t n; (n = read(0, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(n));
        fcntl(0, F_SETFL, flags);
        return text;
    }
    // What was written to the file so far.
    std::string Text() {
        std::string text;
        if (!file_) return text;
        fflush(file_);
        char chunk[256];
        for (ssize_t n, at = 0; (n = pread(fileno(file_), chunk, sizeof chunk, at)) > 0; at += n)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }

  private:
    int fd_;
    int saved_;
    int feed_ = -1;
    FILE *file_ = nullptr;
};
