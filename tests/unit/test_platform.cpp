#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "platform/textfile.h"

namespace {

std::string ReadAll(platform::TextReader &r) {
    std::string s;
    for (int c; (c = r.Get()) >= 0;)
        s.push_back(static_cast<char>(c));
    return s;
}

TEST(TextReader, LineEndsAndCtrlZ) {
    struct Case {
        const char *input;
        const char *read;
    } cases[] = {
        {"a\r\nb\n", "a\nb\n"}, // CR LF and LF both read as one line end
        {"a\rb", "a\rb"},       // a lone CR is an ordinary character
        {"ab\x1a"
         "cd",
         "ab"}, // Ctrl-Z ends the file
        {"", ""},
        {"x", "x"}, // no line end at the end
    };
    for (const Case &c : cases) {
        platform::TextReader r;
        r.OpenString(c.input);
        EXPECT_EQ(ReadAll(r), c.read) << c.input;
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(TextReader, GetLineAndLineEnd) {
    platform::TextReader r;
    r.OpenString("first\r\n\nlast");
    std::string line;
    EXPECT_FALSE(r.AtLineEnd());
    ASSERT_TRUE(r.GetLine(line));
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(r.AtLineEnd());
    ASSERT_TRUE(r.GetLine(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(r.GetLine(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(r.GetLine(line));
}

TEST(TextReader, SkipLineStopsAfterTheLineEnd) {
    platform::TextReader r;
    r.OpenString(std::string(200000, 'x') + "\r\nnext\n\x1A"
                                            "after");
    ASSERT_TRUE(r.SkipLine());
    EXPECT_EQ(r.Get(), 'n'); // CR LF was one line end
    ASSERT_TRUE(r.SkipLine());
    EXPECT_TRUE(r.AtEnd()); // the Ctrl-Z ends the text
    EXPECT_FALSE(r.SkipLine());
}

} // namespace

// A line typed at a terminal is delivered as soon as its line end arrives:
// the reader must not wait for more input to look past a plain line end.
TEST(TextReader, DeliversALineWithoutWaitingForTheNext) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "7\n", 2), 2);
    std::atomic<bool> wroteMore{false};
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        wroteMore = true;
        EXPECT_EQ(write(fds[1], "8\n", 2), 2);
        close(fds[1]);
    });
    platform::TextReader r;
    r.OpenFd(fds[0]);
    EXPECT_EQ(r.Get(), '7');
    EXPECT_TRUE(r.AtLineEnd());
    EXPECT_EQ(r.Get(), '\n');
    EXPECT_FALSE(wroteMore) << "the reader waited for the next line";
    late.join();
    close(fds[0]);
}
