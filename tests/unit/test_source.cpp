// The source reader: the listing, the mark lines and the reader's stops.
#include <string>

#include "frontend_fixture.h"

namespace {

class Reading : public FrontEnd {
  protected:
    // Advances until Column is c on the current line.
    static void AdvanceTo(int c) {
        while (Source.Column < c)
            NextChar();
    }
    // Advances until the line numbered n has been read.
    static void ReadThroughLine(int n) {
        while (Source.LineNumber < n)
            NextChar();
    }
};

TEST_F(Reading, ListingLines) {
    // Line number in 4 positions, two blanks, the code index in 5, two blanks, the text.
    Start("PROGRAM P;\n\nlast");
    std::string delivered;
    EXPECT_TRUE(Ends([&] {
        for (;;) {
            NextChar();
            delivered.push_back(static_cast<char>(Source.CurChar));
        }
    }));
    // Each line ends in one added blank; the empty line delivers just that blank.
    EXPECT_EQ(delivered, "PROGRAM P;  last ");
    EXPECT_EQ(Output(), "   0      0  PROGRAM P;\n"
                        "   1      0  \n"
                        "   2      0  last\n"
                        "\n"
                        " PROGRAM INCOMPLETE\n"
                        "\n"
                        " ERROR MESSAGE(S)\n");
}

TEST_F(Reading, ListingShowsTheCodeIndexWhenTheLineIsRead) {
    Start("a\nb\n");
    NextChar();
    Tables.CodeTop = 12345; // wider than its field is written in full
    ReadThroughLine(1);
    EXPECT_EQ(Output(), "   0      0  a\n   1  12345  b\n");
}

TEST_F(Reading, MarkLines) {
    Start("abcdefghijklmnop\nxyz\n");
    AdvanceTo(5);
    ReportError(14);
    ReportError(2); // the same column: dropped
    AdvanceTo(8);
    ReportError(3); // column 8 is not beyond the first mark's column + 3
    AdvanceTo(9);
    ReportError(4);
    ReadThroughLine(1);
    // The prefix "[**> " and six blanks is 11 characters, two fewer than the
    // listing's 13, so the caret for column 5 stands under source column 4.
    std::string out = Output();
    EXPECT_EQ(out, "   0      0  abcdefghijklmnop\n"
                   "[**>            ^14 ^ 4\n"
                   "   1      0  xyz\n");
    size_t listing = 0, mark = out.find('\n') + 1;
    EXPECT_EQ(out[listing + 12 + 4], 'd');
    EXPECT_EQ(out[mark + 12 + 4], '^');
    EXPECT_EQ(out[mark + 12 + 8], '^'); // the second, reported at column 9
    EXPECT_EQ(RecordedErrors(), (std::vector<int>{14, 4}));
    // Positions: CharBase + Column - 3.
    EXPECT_EQ(Errors.ErrorRecords[1].position, 2);
    EXPECT_EQ(Errors.ErrorRecords[2].position, 6);
    EXPECT_TRUE(Errors.ErrorSet.Contains(4) && Errors.ErrorSet.Contains(14));
    EXPECT_FALSE(Errors.ErrorSet.Contains(2) || Errors.ErrorSet.Contains(3));
}

TEST_F(Reading, SkipPadsTheMarkLine) {
    // "a b c ; d": the error at column 2 (after a), the skip to ";" leaves
    // Column at 8 and pads the mark line to it; an error at 8 is then too
    // close, one at 10 (after d) is marked.
    Start("a b c ; d\n");
    GetSymbol();
    Skip({SymSemicolon}, 6);
    EXPECT_FALSE(Source.SkipFlag);
    ReportError(7);
    GetSymbol();
    ReportError(8);
    EXPECT_EQ(Output(), "   0      0  a b c ; d\n"
                        "[**>         ^ 6     ^ 8");
    EXPECT_EQ(RecordedErrors(), (std::vector<int>{6, 8}));
}

TEST_F(Reading, SkipAcrossLinesEndsTheMarkLine) {
    // The error at column 2 leaves MarkColumn 5; the skip passes the line's
    // end at Column 9 and pads with four blanks before the next line.
    Start("a bcdefg\nc ;\n");
    GetSymbol();
    Skip({SymSemicolon}, 6);
    EXPECT_EQ(Output(), "   0      0  a bcdefg\n"
                        "[**>         ^ 6    \n"
                        "   1      0  c ;\n");
    EXPECT_FALSE(Source.SkipFlag);
}

TEST_F(Reading, ControlCharacters) {
    Start("a\tbcd\x01"); // columns 2 and 6
    AdvanceTo(6);
    EXPECT_EQ(Source.CurChar, 1); // delivered all the same
    EXPECT_EQ(RecordedErrors(), (std::vector<int>{60, 60}));
}

TEST_F(Reading, LastLineWithoutLineEndAndOtherLineEnds) {
    Start("ab\r\ncd");
    ReadThroughLine(1);
    AdvanceTo(3);
    EXPECT_EQ(Output(), "   0      0  ab\n   1      0  cd\n");
    EXPECT_EQ(Source.CharBase, 3); // "ab" and its line end
    EXPECT_TRUE(Ends([] { NextChar(); }));
}

TEST_F(Reading, LongLineIsListedInFullAndReported) {
    // 90 characters: "a", 80 blanks, "bcdefghij". Columns 1 to 82 are kept
    // (up to "b"); reaching the added blank at column 83 draws error 61, whose
    // caret stands under column 82.
    std::string longLine = std::string(1, 'a') + std::string(80, ' ') + "bcdefghij";
    Start(longLine + "\nz\n");
    GetSymbol();
    EXPECT_EQ(Name10Text(Scanner.CurIdent), "A         ");
    GetSymbol();
    EXPECT_EQ(Name10Text(Scanner.CurIdent), "B         ");
    GetSymbol();
    EXPECT_EQ(Name10Text(Scanner.CurIdent), "Z         ");
    ReportError(2);
    std::string out = Output();
    std::string mark = "[**>       " + std::string(83, ' ') + "^61\n";
    EXPECT_EQ(out, "   0      0  " + longLine + "\n" + mark + "   1      0  z\n[**>         ^ 2");
    EXPECT_EQ(mark.find('^'), 12u + 82u);
    // The next line's positions count the whole long line: CharBase 91.
    EXPECT_EQ(RecordedErrors(), (std::vector<int>{61, 2}));
    EXPECT_EQ(Errors.ErrorRecords[1].position, 80);
    EXPECT_EQ(Errors.ErrorRecords[2].position, 91 + 2 - 3);
}

TEST_F(Reading, MoreErrorsThanRecordsAreMarkedAndCounted) {
    std::string text;
    for (int i = 0; i < 61; ++i)
        text += "a\n";
    Start(text);
    for (int i = 0; i < 61; ++i) {
        GetSymbol();
        ReportError(i < 60 ? 14 : 2);
    }
    std::string out = Output();
    size_t marks = 0;
    for (size_t p = out.find("[**>"); p != std::string::npos; p = out.find("[**>", p + 1))
        ++marks;
    EXPECT_EQ(marks, 61u);
    EXPECT_EQ(RecordedErrors().size(), 59u);
    EXPECT_EQ(Errors.ErrorRecordNext, 60);
    EXPECT_TRUE(Errors.ErrorSet.Contains(2)); // counted, though not stored
}

TEST_F(Reading, PositionsBeyondSixteenBits) {
    // 420 lines of 79 characters: line 419 begins at 419 * 80 = 33520, and an
    // error after its identifier (Column 80) is at 33520 + 80 - 3 = 33597.
    std::string text;
    for (int i = 0; i < 420; ++i)
        text += std::string(79, 'a') + "\n";
    Start(text);
    for (int i = 0; i < 420; ++i)
        GetSymbol();
    ReportError(6);
    EXPECT_EQ(Errors.ErrorRecords[1].position, 33597);
    WriteErrorDatabase();
    EXPECT_EQ(ReadFile("error.dba"), "ecode(33597,\"6 INCORRECTLY USED SYMBOL\")\n");
}

TEST_F(Reading, OpenSourceMatchesTheNameIgnoringCase) {
    {
        std::ofstream f("prog.pas");
        f << "x\n";
    }
    EXPECT_TRUE(OpenSource("PROG.PAS"));
    StartCompiler();
    GetSymbol();
    EXPECT_EQ(Name10Text(Scanner.CurIdent), "X         ");
    EXPECT_FALSE(OpenSource("MISSING.PAS"));
    std::filesystem::create_directory("dir.pas");
    EXPECT_FALSE(OpenSource("DIR.PAS"));
}

} // namespace
