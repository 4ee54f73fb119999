// The input and output instructions, run through Interpret on code placed in
// the tables; console input and output are strings, data files live in a
// fresh temporary folder.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "interp/interpret.h"
#include "interp/io.h"
#include "interp/machine.h"
#include "platform/console.h"
#include "platform/process.h"
#include "tests/unit/asm.h"
#include "tests/unit/capture.h"
#include "tests/unit/temp_folder.h"

namespace {

using testasm::Assembler;
using testasm::Global;

// Fixture for code placed in the tables: a test assembles instructions, Run executes them, and the
// test then inspects the console text, the stack cells, Machine.Status or the data files. The
// fixed seed makes runs repeatable; TearDown hands the seed back to the clock.
class IoTest : public ::testing::Test {
  protected:
    void SetUp() override { FixRandomSeed(7); }
    // Runs even after a failed or aborted test, so a console redirected to a test's local string
    // does not outlive that string.
    void TearDown() override {
        platform::ConUseStandardStreams();
        ClockRandomSeed();
    }

    // Returns the console output. Tests that expect a halt compare only its beginning, so text
    // after the HALT line does not matter to them.
    static std::string Run(const std::string &input = "") { return RunCaptured(input); }

    // Fills entry k as a program heading would. Entries count from 1, because file 0 is the
    // console. The name goes in without its extension ("RESULTS" becomes RESULTS.DAT on disk) and
    // without a terminator, since Length tells how much of Text counts; it must fit in Text.
    static void NameFile(int k, const std::string &name) {
        FileName &f = Tables.FileTable[static_cast<size_t>(k)];
        f.Length = static_cast<uint8_t>(name.size());
        for (size_t i = 0; i < name.size(); ++i)
            f.Text[i] = name[i];
        // The count only grows, so files can be named in any order: naming 1 after 2 leaves it at
        // 2.
        if (Tables.FileCount < k) Tables.FileCount = k;
    }
    // Binary mode keeps CR, LF and Ctrl-Z as given. The stream is a temporary, so the file is
    // complete and closed when the statement ends.
    static void WriteFile(const std::string &name, const std::string &text) {
        std::ofstream(name, std::ios::binary) << text;
    }
    // A file that cannot be opened gives "", the same as an empty one; expecting some text
    // therefore also proves that the file exists.
    static std::string ReadFile(const std::string &name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempWorkingFolder folder_; // the data files' folder
};

std::string Repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// The letters run through the alphabet and start again, so Letters(28) ends in "zab". A lost or
// shifted character shows up in a comparison, which it would not in a row of equal letters.
std::string Letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

// pc is one more than the index of the instruction that stopped the run: a halt in instruction 15
// reports 16. The leading line end is there even when the program has written nothing.
std::string HaltLine(int pc, const char *why) {
    return "\nHALT at " + std::to_string(pc) + " in process  0 because of " + why + "\n";
}

// Emits two instructions, which the halt positions in the tests count on. The type decides the
// form of the value: 'B' with TypeChar appears as a letter, 1 with TypeBool as TRUE.
void WriteInt(Assembler &a, int v, int type = TypeInt) {
    a.PushInt(v);
    a.EmitY(Opcode::Write, type);
}

// Also two instructions: the length goes on the stack, while the position in the string table is
// the operand of WriteString.
void WriteText(Assembler &a, const std::string &text) {
    int at = a.String(text);
    a.PushInt(static_cast<int>(text.size()));
    a.EmitY(Opcode::WriteString, at);
}

// Two instructions again. Read takes the target address from the stack, so a halt in Read reports
// the index of PushAddr plus 2.
void Read(Assembler &a, int address, int type) {
    a.PushAddr(address);
    a.EmitY(Opcode::Read, type);
}

// ---- Line length ------------------------------------------------------------

TEST_F(IoTest, SevenDefaultIntegersFitAndTheEighthStopsBeforeWriting) {
    // An integer without a width takes 10 columns. Seven make 70; the eighth would bring the line
    // to 80, and the check comes before its digits are written.
    Assembler a;
    for (int i = 0; i < 8; ++i)
        WriteInt(a, 5);
    a.Halt();
    // Eight pairs of instructions: the eighth Write is at index 15.
    std::string expected = Repeat("         5", 7) + HaltLine(16, "LINE TOO LONG");
    EXPECT_EQ(Run().substr(0, expected.size()), expected);
}

// For a string the check follows the writing, so all 80 letters appear before the halt. The
// WriteLine at index 2 sets the column back to 0; without it the second string would start at
// column 79.
TEST_F(IoTest, A79CharacterStringFitsAnd80AreWrittenThenStop) {
    Assembler a;
    WriteText(a, Letters(79));
    a.EmitY(Opcode::WriteLine, 0);
    WriteText(a, Letters(80)); // WriteString at index 4
    a.Halt();
    std::string expected = Letters(79) + "\n" + Letters(80) + HaltLine(5, "LINE TOO LONG");
    EXPECT_EQ(Run().substr(0, expected.size()), expected);
}

// The column count and the characters written differ here: 'A' counts 5 columns but appears
// without padding. 5 + 74 = 79, so 'B' reaches 80 and is not written. If 'A' counted as one
// column, the line would end at 76 and the run would not stop.
TEST_F(IoTest, ACharacterWithWidthWritesOneCharacterAndCountsTheWidth) {
    Assembler a;
    a.PushInt('A');
    a.PushInt(5);
    a.EmitY(Opcode::WriteWidth, TypeChar); // 5 columns
    WriteText(a, Letters(74));             // 79 columns
    WriteInt(a, 'B', TypeChar);            // Write at index 6: 80 columns
    a.Halt();
    std::string expected = "A" + Letters(74) + HaltLine(7, "LINE TOO LONG");
    EXPECT_EQ(Run().substr(0, expected.size()), expected);
}

// One column counter serves all destinations. The last write goes to a file line that is still
// empty, yet it halts because the 70 console columns count: 70 + 10 = 80.
TEST_F(IoTest, ConsoleAndFilesShareTheColumnAndWritelnEndsTheSelectedFilesLine) {
    Assembler a;
    NameFile(1, "RESULTS");
    a.Emit(Opcode::FileControl, 1, FileRewrite); // 0
    a.EmitY(Opcode::SelectFile, 1);              // 1
    for (int i = 0; i < 7; ++i)
        WriteInt(a, 1);             // 2..15: 70 columns in the file
    a.EmitY(Opcode::WriteLine, 0);  // 16: the file's line; column 0
    a.EmitY(Opcode::SelectFile, 0); // 17
    for (int i = 0; i < 7; ++i)
        WriteInt(a, 2);             // 18..31: 70 columns on the console
    a.EmitY(Opcode::SelectFile, 1); // 32
    WriteInt(a, 3);                 // 33, 34: 80 columns
    a.Halt();
    // No line end precedes the halt text's own one, since the WriteLine at 16 went to the file.
    // The 3 appears in neither place.
    std::string expected = Repeat("         2", 7) + HaltLine(35, "LINE TOO LONG");
    EXPECT_EQ(Run().substr(0, expected.size()), expected);
    // The run stopped with the file open: it was flushed and closed all the same.
    EXPECT_EQ(ReadFile("RESULTS.DAT"), Repeat("         1", 7) + "\n");
}

// The values are written without separators, so the expected text fixes each width: 22, 9 and 7
// columns on the first line, then 10, 6 and 4 on the second.
TEST_F(IoTest, WidthsAndFormsOfEveryKind) {
    Assembler a;
    int r = a.Real(-2.5);
    a.EmitY(Opcode::LoadReal, r);
    a.EmitY(Opcode::Write, TypeReal); // 22 columns
    a.EmitY(Opcode::LoadReal, r);
    a.PushInt(9);
    // Sign, leading digit, point and the four characters of the exponent take 7 of the 9 columns;
    // the other two hold fraction digits, giving -2.50E+00.
    a.EmitY(Opcode::WriteWidth, TypeReal); // 9 - 7 = 2 fraction digits
    a.EmitY(Opcode::LoadReal, r);
    a.PushInt(7);
    a.PushInt(2);
    a.EmitY(Opcode::WriteRealFixed, 0);
    a.EmitY(Opcode::WriteLine, 0);
    WriteInt(a, 1, TypeBool);
    a.PushInt(0);
    a.PushInt(6);
    a.EmitY(Opcode::WriteWidth, TypeBool);
    a.PushInt(-123);
    a.PushInt(2);
    a.EmitY(Opcode::WriteWidth, TypeInt); // narrower than the value: whole
    a.EmitY(Opcode::WriteLine, 0);
    a.Halt();
    EXPECT_EQ(Run(), "     -2.5000000000E+00-2.50E+00  -2.50\n"
                     "      TRUE FALSE-123\n");
}

// The requested width counts, not the length of the number: 75 + 5 = 80 stops the run, whereas the
// three characters of 1.0 would have ended at 78.
TEST_F(IoTest, WriteRealFixedCountsItsWidth) {
    Assembler a;
    WriteText(a, Letters(75));
    int r = a.Real(1.0);
    a.EmitY(Opcode::LoadReal, r);
    a.PushInt(5);
    a.PushInt(1);
    a.EmitY(Opcode::WriteRealFixed, 0); // 80 columns: index 5
    a.Halt();
    std::string expected = Letters(75) + HaltLine(6, "LINE TOO LONG");
    EXPECT_EQ(Run().substr(0, expected.size()), expected);
}

// ---- Reading ------------------------------------------------------------------

TEST_F(IoTest, ReadsIntegersAndCharactersFromTheConsole) {
    Assembler a(5);
    Read(a, Global(0), TypeInt);
    // The first read stops right after 12, so this one has to skip the line end before it finds
    // -7.
    Read(a, Global(1), TypeInt);
    Read(a, Global(2), TypeChar); // the blank after -7
    Read(a, Global(3), TypeChar);
    Read(a, Global(4), TypeChar); // the line end
    a.Halt();
    // The unread "rest" is no error, and the empty output shows that input is not echoed here.
    EXPECT_EQ(Run("  12\n-7 X\nrest"), "");
    EXPECT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(StackCell(Global(0)).Int(), 12);
    EXPECT_EQ(StackCell(Global(1)).Int(), -7);
    EXPECT_EQ(StackCell(Global(2)).Int(), ' ');
    EXPECT_EQ(StackCell(Global(3)).Int(), 'X');
    EXPECT_EQ(StackCell(Global(4)).Int(), ' '); // a line end reads as a blank
}

TEST_F(IoTest, ReadPastTheEndStopsAndKeepsTheVariable) {
    struct Case {
        const char *input;
        int type;
    } cases[] = {
        {"", TypeInt},
        {"  \n \n", TypeInt}, // only blanks and line ends are left
        {"", TypeReal},
        {"", TypeChar},
    };
    for (const Case &c : cases) {
        Assembler a(1);
        // The 9 is a marker: the read has to fail before it stores anything, or the check after
        // the run finds another value.
        a.Assign(Global(0), 9);         // 0..2
        a.EmitY(Opcode::SelectFile, 0); // 3
        Read(a, Global(0), c.type);     // 4, 5
        a.Halt();
        std::string expected = HaltLine(6, "READ PAST END OF FILE");
        EXPECT_EQ(Run(c.input).substr(0, expected.size()), expected) << c.input;
        EXPECT_EQ(StackCell(Global(0)).Int(), 9) << c.input;
    }
    // READLN needs a line to finish as well; on empty input it halts at index 0, reported as 1.
    Assembler a;
    a.EmitY(Opcode::ReadLine, 0);
    a.Halt();
    std::string expected = HaltLine(1, "READ PAST END OF FILE");
    EXPECT_EQ(Run().substr(0, expected.size()), expected);
}

TEST_F(IoTest, EofAndEolnLookAheadOnTheConsole) {
    Assembler a(7);
    // Stores the answer of EOF or EOLN in a global. The address is pushed first because Store
    // expects it below the value; the 0 in StandardFunction is the file number, here the console.
    auto test = [&a](int cell, int code) {
        a.PushAddr(Global(cell));
        a.Emit(Opcode::StandardFunction, 0, code);
        a.EmitY(Opcode::Store, 0);
    };
    test(0, FnEoln); // before "ab": FALSE
    Read(a, Global(6), TypeChar);
    Read(a, Global(6), TypeChar);
    // Asking twice in a row consumes nothing: the line end is still there for ReadLine to take,
    // and only then does EOF become TRUE.
    test(1, FnEoln); // at the line end: TRUE
    test(2, FnEof);  // FALSE
    a.EmitY(Opcode::ReadLine, 0);
    test(3, FnEof);  // TRUE
    test(4, FnEoln); // TRUE at the end as well
    a.Halt();
    EXPECT_EQ(Run("ab\n"), "");
    EXPECT_EQ(Machine.Status, RunStatus::Finished);
    int expected[] = {0, 1, 0, 1, 1};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(StackCell(Global(k)).Int(), expected[k]) << k;
    EXPECT_EQ(StackCell(Global(6)).Int(), 'b');
}

TEST_F(IoTest, AHeadingFileIsWrittenAndReadBack) {
    Assembler a(7);
    NameFile(1, "RESULTS");
    a.Emit(Opcode::FileControl, 1, FileRewrite);
    a.EmitY(Opcode::SelectFile, 1);
    WriteInt(a, 42);
    a.EmitY(Opcode::LoadReal, a.Real(1.5));
    a.EmitY(Opcode::Write, TypeReal);
    a.EmitY(Opcode::WriteLine, 0);
    WriteText(a, "AB");
    a.EmitY(Opcode::WriteLine, 0);
    WriteInt(a, 'Z', TypeChar); // the last line has no line end
    // Resetting a file that is open for writing needs no close before it. What was written,
    // including the unfinished last line, must be on disk before reading starts again at the
    // beginning.
    a.Emit(Opcode::FileControl, 1, FileReset);
    a.EmitY(Opcode::SelectFile, 1);
    Read(a, Global(0), TypeInt);
    Read(a, Global(1), TypeReal);
    // Reading the real stops before the line end. ReadLine takes that line end, so the next
    // character read is 'A' and not a blank.
    a.EmitY(Opcode::ReadLine, 0); // without parameters: the file selected last
    Read(a, Global(2), TypeChar);
    Read(a, Global(3), TypeChar);
    Read(a, Global(4), TypeChar); // the line end
    Read(a, Global(5), TypeChar);
    a.PushAddr(Global(6));
    a.Emit(Opcode::StandardFunction, 1, FnEof);
    a.EmitY(Opcode::Store, 0);
    a.Emit(Opcode::FileControl, 1, FileClose);
    a.Halt();
    EXPECT_EQ(Run(), ""); // the console input is empty: READLN did not read it
    EXPECT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_EQ(ReadFile("RESULTS.DAT"), "        42      1.5000000000E+00\nAB\nZ");
    EXPECT_EQ(StackCell(Global(0)).Int(), 42);
    EXPECT_EQ(StackCell(Global(1)).Real(), 1.5);
    EXPECT_EQ(StackCell(Global(2)).Int(), 'A');
    EXPECT_EQ(StackCell(Global(3)).Int(), 'B');
    EXPECT_EQ(StackCell(Global(4)).Int(), ' ');
    EXPECT_EQ(StackCell(Global(5)).Int(), 'Z');
    EXPECT_EQ(StackCell(Global(6)).Int(), 1);
}

TEST_F(IoTest, DataFilesMatchIgnoringCaseAndReadDosLineEnds) {
    Assembler a(4);
    NameFile(1, "DATA");
    NameFile(2, "B:OUT"); // a drive prefix stays part of the name
    // EOF must be TRUE after Q although more bytes follow the Ctrl-Z.
    WriteFile("data.dat", "5\r\nQ\x1a"
                          "ignored");
    WriteFile("b:out.dat", "old contents");
    a.Emit(Opcode::FileControl, 1, FileReset);
    a.EmitY(Opcode::SelectFile, 1);
    Read(a, Global(0), TypeInt);
    // If CR and LF counted separately, the next read would deliver the second of them instead of
    // Q.
    Read(a, Global(1), TypeChar); // CR LF reads as one line end, a blank
    Read(a, Global(2), TypeChar);
    a.PushAddr(Global(3));
    a.Emit(Opcode::StandardFunction, 1, FnEof); // Ctrl-Z ends the file
    a.EmitY(Opcode::Store, 0);
    a.Emit(Opcode::FileControl, 2, FileRewrite);
    a.EmitY(Opcode::SelectFile, 2);
    WriteText(a, "new");
    a.EmitY(Opcode::WriteLine, 0);
    a.Halt();
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(StackCell(Global(0)).Int(), 5);
    EXPECT_EQ(StackCell(Global(1)).Int(), ' ');
    EXPECT_EQ(StackCell(Global(2)).Int(), 'Q');
    EXPECT_EQ(StackCell(Global(3)).Int(), 1);
    EXPECT_EQ(ReadFile("b:out.dat"), "new\n"); // the existing file is replaced, with LF
    // The name in capitals must not exist beside the old file, which proves that the rewrite found
    // b:out.dat despite the different case.
    EXPECT_NE(::access("B:OUT.DAT", F_OK), 0);
}

// ---- Errors --------------------------------------------------------------------

TEST_F(IoTest, FileAndInputErrorsStopTheRunWithTheirText) {
    // File 1 is DATA (DATA.DAT holds "1 x" unless a case says otherwise), file 2 OUT.
    struct Case {
        const char *name;
        // Called once the files are named, so a case may also change the tables; the loop appends
        // the Halt.
        std::function<void(Assembler &)> code;
        const char *why;
        // Runs after DATA.DAT is written and before the code, so it can remove or replace that
        // file. A case that needs console input but no preparation passes an empty function.
        std::function<void()> prepare = [] {};
        const char *input = "";
    } cases[] = {
        {"reset of a missing file", [](Assembler &a) { a.Emit(Opcode::FileControl, 1, FileReset); },
         "FILE NOT FOUND", [] { ::unlink("DATA.DAT"); }},
        {"rewrite where a folder is in the way",
         [](Assembler &a) { a.Emit(Opcode::FileControl, 2, FileRewrite); }, "CANNOT CREATE FILE",
         [] { ::mkdir("OUT.DAT", 0755); }},
        {"close of a file never opened",
         [](Assembler &a) { a.Emit(Opcode::FileControl, 1, FileClose); }, "FILE NOT OPEN"},
        {"close twice",
         [](Assembler &a) {
             a.Emit(Opcode::FileControl, 1, FileReset);
             a.Emit(Opcode::FileControl, 1, FileClose);
             a.Emit(Opcode::FileControl, 1, FileClose);
         },
         "FILE NOT OPEN"},
        {"read of a file opened for writing",
         [](Assembler &a) {
             a.Emit(Opcode::FileControl, 2, FileRewrite);
             a.EmitY(Opcode::SelectFile, 2);
             Read(a, Global(0), TypeInt);
         },
         "FILE NOT OPEN FOR READING"},
        {"read of a file never opened",
         [](Assembler &a) {
             // Selecting an unopened file is accepted; the state of the file is checked when
             // something is read or written.
             a.EmitY(Opcode::SelectFile, 1);
             Read(a, Global(0), TypeChar);
         },
         "FILE NOT OPEN FOR READING"},
        {"readln of a closed file",
         [](Assembler &a) {
             a.Emit(Opcode::FileControl, 1, FileReset);
             a.Emit(Opcode::FileControl, 1, FileClose);
             a.EmitY(Opcode::SelectFile, 1);
             a.EmitY(Opcode::ReadLine, 0);
         },
         "FILE NOT OPEN FOR READING"},
        {"eof of a file never opened",
         [](Assembler &a) { a.Emit(Opcode::StandardFunction, 2, FnEof); },
         "FILE NOT OPEN FOR READING"},
        {"write to a file opened for reading",
         [](Assembler &a) {
             a.Emit(Opcode::FileControl, 1, FileReset);
             a.EmitY(Opcode::SelectFile, 1);
             WriteInt(a, 1);
         },
         "FILE NOT OPEN FOR WRITING"},
        {"writeln to a file never opened",
         [](Assembler &a) {
             a.EmitY(Opcode::SelectFile, 2);
             a.EmitY(Opcode::WriteLine, 0);
         },
         "FILE NOT OPEN FOR WRITING"},
        {"string to a file never opened",
         [](Assembler &a) {
             a.EmitY(Opcode::SelectFile, 2);
             WriteText(a, "abc");
         },
         "FILE NOT OPEN FOR WRITING"},
        {"malformed integer on the console", [](Assembler &a) { Read(a, Global(0), TypeInt); },
         "INVALID NUMBER IN INPUT", [] {}, " abc"},
        {"integer out of range", [](Assembler &a) { Read(a, Global(0), TypeInt); },
         "INVALID NUMBER IN INPUT", [] {}, "40000"},
        {"malformed real in a file",
         [](Assembler &a) {
             a.Emit(Opcode::FileControl, 1, FileReset);
             a.EmitY(Opcode::SelectFile, 1);
             Read(a, Global(0), TypeReal);
             Read(a, Global(0), TypeReal); // the x
         },
         "INVALID NUMBER IN INPUT"},
        {"real beyond the range of reals", [](Assembler &a) { Read(a, Global(0), TypeReal); },
         "REAL OVERFLOW", [] {}, "1E39"},
        {"disk full at close",
         [](Assembler &a) {
             // On Linux /dev/full can be opened, but writing to it fails for lack of space.
             // Buffered output may meet that failure only when it is flushed, so closing has to
             // report it too.
             a.Emit(Opcode::FileControl, 2, FileRewrite);
             a.EmitY(Opcode::SelectFile, 2);
             WriteInt(a, 1);
             a.Emit(Opcode::FileControl, 2, FileClose);
         },
         "DISK WRITE ERROR", [] { EXPECT_EQ(::symlink("/dev/full", "OUT.DAT"), 0); }},
        {"disk full at the end of the run",
         [](Assembler &a) {
             // Without a close in the code, the files are closed as the run ends, and a failure
             // there must still turn into a halt message.
             a.Emit(Opcode::FileControl, 2, FileRewrite);
             a.EmitY(Opcode::SelectFile, 2);
             WriteInt(a, 1);
         },
         "DISK WRITE ERROR", [] { EXPECT_EQ(::symlink("/dev/full", "OUT.DAT"), 0); }},
        {"disk full at a rewrite of the file being written",
         [](Assembler &a) {
             // The reset first has to finish the old output, and its failure stops the run.
             a.Emit(Opcode::FileControl, 2, FileRewrite);
             a.EmitY(Opcode::SelectFile, 2);
             WriteInt(a, 1);
             a.Emit(Opcode::FileControl, 2, FileReset);
         },
         "DISK WRITE ERROR", [] { EXPECT_EQ(::symlink("/dev/full", "OUT.DAT"), 0); }},
        {"a data file that cannot be read",
         [](Assembler &a) {
             a.Emit(Opcode::FileControl, 1, FileReset);
             a.EmitY(Opcode::SelectFile, 1);
             Read(a, Global(0), TypeInt);
         },
         "DISK READ ERROR",
         [] {
             ::unlink("DATA.DAT");
             ::mkdir("DATA.DAT", 0755);
         }},
        // Values from the code that would reach outside a table.
        {"selecting a file the heading does not name",
         [](Assembler &a) { a.EmitY(Opcode::SelectFile, 3); }, "TABLE INDEX OUT OF RANGE"},
        {"file control of file 0", [](Assembler &a) { a.Emit(Opcode::FileControl, 0, FileReset); },
         "TABLE INDEX OUT OF RANGE"},
        {"a file entry without a name",
         [](Assembler &a) {
             // Undoes the NameFile of the loop; the index 2 itself remains valid.
             Tables.FileTable[2].Length = 0;
             a.Emit(Opcode::FileControl, 2, FileRewrite);
         },
         "TABLE INDEX OUT OF RANGE"},
        {"eof of file 21", [](Assembler &a) { a.Emit(Opcode::StandardFunction, 21, FnEof); },
         "TABLE INDEX OUT OF RANGE"},
        {"string past the end of the string table",
         [](Assembler &a) {
             // The start lies inside the table, but five characters from StringMax - 2 would reach
             // StringMax + 2, so the end must be checked as well.
             a.PushInt(5);
             a.EmitY(Opcode::WriteString, StringMax - 2);
         },
         "TABLE INDEX OUT OF RANGE"},
        {"string of negative length",
         [](Assembler &a) {
             a.PushInt(-1);
             a.EmitY(Opcode::WriteString, 0);
         },
         "TABLE INDEX OUT OF RANGE"},
        {"write of an array kind", [](Assembler &a) { WriteInt(a, 1, TypeArray); },
         "TYPE CODE OUT OF RANGE"},
        {"write with width of kind none",
         [](Assembler &a) {
             a.PushInt(1);
             a.PushInt(5);
             a.EmitY(Opcode::WriteWidth, TypeNone);
         },
         "TYPE CODE OUT OF RANGE"},
        {"read of a boolean", [](Assembler &a) { Read(a, Global(0), TypeBool); },
         "TYPE CODE OUT OF RANGE", [] {}, "1"},
        {"read into address 0",
         [](Assembler &a) {
             a.PushInt(0);
             a.EmitY(Opcode::Read, TypeInt);
         },
         "ADDRESS OUT OF RANGE", [] {}, "1"},
    };
    for (const Case &c : cases) {
        WriteFile("DATA.DAT", "1 x");
        c.prepare();
        Assembler a(1);
        NameFile(1, "DATA");
        NameFile(2, "OUT");
        c.code(a);
        a.Halt();
        std::string out = Run(c.input);
        // The position of the halt is left out of the search, so a case can gain instructions
        // without recounting.
        EXPECT_NE(out.find(std::string(" in process  0 because of ") + c.why + "\n"),
                  std::string::npos)
            << c.name << ":\n"
            << out;
        // Removes what the case left behind. Otherwise a folder or link named OUT.DAT would make
        // the next symlink call fail.
        folder_.Clear();
    }
}

TEST_F(IoTest, FileControlWithAnotherCodeDoesNothing) {
    Assembler a;
    a.Emit(Opcode::FileControl, 0, 5); // neither RESET, REWRITE nor CLOSE: no file check either
    a.Halt();
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(Machine.Status, RunStatus::Finished);
}

// ---- Graphics mode --------------------------------------------------------------

// Under option G console output is not written; the data files work as always.
// The handlers are called directly so that no graphics screen is needed.
TEST_F(IoTest, GraphicsModeDropsConsoleOutputButWritesFiles) {
    Assembler a;
    NameFile(1, "LOG");
    ResetMachine();
    ProcessEntry &p = Machine.ProcessTable[0];
    // Interpret is not used, so the stack of process 0 is set up by hand: cell 10 is the top, and
    // limit leaves the storage above it free.
    p.top = 10;
    p.limit = MainStorageMax;
    Options.OptGraphics = true;
    std::string out;
    platform::ConUseStrings("", &out);
    StackCell(10).SetInt(77);
    ExecWrite(TypeInt);
    // The value is popped even though nothing is written, which keeps the stack balanced; the
    // column stays at 0 too.
    EXPECT_EQ(p.top, 9);
    EXPECT_EQ(Machine.OutputColumn, 0);
    ExecWriteLine();
    ExecFileControl(1, FileRewrite);
    ExecSelectFile(1);
    // Popping only lowered top, so cell 10 still holds 77 and can be written again, this time to
    // the file.
    p.top = 10;
    ExecWrite(TypeInt);
    ExecWriteLine();
    // No run ends here to close the files, so this call puts the text on disk before ReadFile
    // looks at it.
    CloseProgramFiles();
    platform::ConUseStandardStreams();
    EXPECT_EQ(Machine.Status, RunStatus::Running);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFile("LOG.DAT"), "        77\n");
}

// ---- End of the process -------------------------------------------------------

TEST_F(IoTest, FilesAreClosedWhenTheProcessEnds) {
    Assembler a;
    NameFile(1, "KEEP");
    ResetMachine();
    Machine.ProcessTable[0].top = 10;
    Machine.ProcessTable[0].limit = MainStorageMax;
    ExecFileControl(1, FileRewrite);
    ExecSelectFile(1);
    StackCell(10).SetInt(3);
    ExecWrite(TypeInt);
    // A user break ends the process in the middle of the run.
    EXPECT_THROW(platform::EndProcess(0), platform::ProcessEnd);
    // The test does not close the file itself, so the text can only have arrived through
    // EndProcess. No line end follows, as none was written.
    EXPECT_EQ(ReadFile("KEEP.DAT"), "         3");
}

} // namespace
