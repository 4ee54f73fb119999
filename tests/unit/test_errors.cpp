// Error messages, the summary, error.dba, and the early stops of a compilation.
#include <set>
#include <string>

#include "frontend_fixture.h"

namespace {

using Errs = FrontEnd;

TEST_F(Errs, MessagesAndRecordTexts) {
    ASSERT_EQ(ErrorMessages.size(), 62u);
    // The texts cut in error.dba are those whose number, blank and message
    // exceed 40 characters.
    std::set<int> cut;
    for (int n = 0; n < ErrorMessageCount; ++n) {
        std::string full =
            std::to_string(n) + " " + std::string(ErrorMessages[static_cast<size_t>(n)]);
        EXPECT_LE(ErrorMessages[static_cast<size_t>(n)].size(), 40u) << n;
        if (ErrorRecordText(n) != full) cut.insert(n);
    }
    EXPECT_EQ(cut, (std::set<int>{13, 22, 25, 31, 33, 47, 48}));
    EXPECT_EQ(ErrorRecordText(49), "49 THE PROGRAM REQUIRES TOO MUCH STORAGE");
    EXPECT_EQ(ErrorRecordText(49).size(), 40u);
    EXPECT_EQ(ErrorRecordText(13), "13 EXPECTED .. WITHOUT INTERVENING BLANK");
    EXPECT_EQ(ErrorRecordText(22), "22 EXPECT PERIOD ., CHECK BEGIN..END PAI");
    EXPECT_EQ(ErrorMessages[17].back(), ' ');
    EXPECT_EQ(ErrorMessages[60].back(), ' ');
}

TEST_F(Errs, SummaryAscendingOnceEachDatabaseInReportingOrder) {
    // Errors 14, 14 and 2 after the identifiers of lines 0, 1 and 2 (Column
    // 2): positions 0 + 2 - 3 = -1, 2 + 2 - 3 = 1 and 4 + 2 - 3 = 3.
    Start("a\nb\nc\n");
    for (int n : {14, 14, 2}) {
        GetSymbol();
        ReportError(n);
    }
    ClearOutput();
    PrintErrorSummary();
    EXPECT_EQ(Output(),
              "\n ERROR MESSAGE(S)\n 2  EXPECTED AN IDENTIFIER\n14  EXPECTED A SEMICOLON ;\n");
    EXPECT_TRUE(Errors.ErrorSet.Empty());
    WriteErrorDatabase();
    // The first record's position -1 is written as 0 (it used to end the file).
    EXPECT_EQ(ReadFile("error.dba"), "ecode(0,\"14 EXPECTED A SEMICOLON ;\")\n"
                                     "ecode(1,\"14 EXPECTED A SEMICOLON ;\")\n"
                                     "ecode(3,\"2 EXPECTED AN IDENTIFIER\")\n");
}

TEST_F(Errs, SummaryLineAndEmptySummary) {
    PrintErrorSummary();
    EXPECT_EQ(Output(), "\n ERROR MESSAGE(S)\n");
    ClearOutput();
    RecordError(6, 10);
    PrintErrorSummary();
    EXPECT_EQ(Output(), "\n ERROR MESSAGE(S)\n 6  INCORRECTLY USED SYMBOL\n");
}

TEST_F(Errs, ErrorAtTheVeryFirstColumnIsWritten) {
    // Line 0, column 1: position -2. Without the mend error.dba came out empty,
    // which the menu shell takes for a clean compilation.
    Start("x");
    NextChar();
    ReportError(6);
    EXPECT_EQ(Errors.ErrorRecords[1].position, -2);
    WriteErrorDatabase();
    EXPECT_EQ(ReadFile("error.dba"), "ecode(0,\"6 INCORRECTLY USED SYMBOL\")\n");
}

TEST_F(Errs, CleanCompilationWritesAnEmptyDatabase) {
    {
        std::ofstream f("error.dba");
        f << "ecode(1,\"old\")\n";
    }
    WriteErrorDatabase();
    EXPECT_TRUE(FileExists("error.dba"));
    EXPECT_EQ(ReadFile("error.dba"), "");
}

TEST_F(Errs, PrematureEndWritesTheDatabaseWithTheStop) {
    // The source ends after "ef" on line 1 (CharBase 6, two characters and
    // the line end): the stop's position is 6 + 3 - 3 = 6.
    {
        std::ofstream f("error.dba"); // an earlier run's clean result
    }
    Start("ab cd\nef");
    GetSymbol();
    ReportError(14); // Column 3: position 0
    EXPECT_TRUE(Ends([] {
        for (;;)
            GetSymbol();
    }));
    EXPECT_EQ(Output(), "   0      0  ab cd\n"
                        "[**>          ^14\n"
                        "   1      0  ef\n"
                        "\n"
                        " PROGRAM INCOMPLETE\n"
                        "\n"
                        " ERROR MESSAGE(S)\n"
                        "14  EXPECTED A SEMICOLON ;\n");
    EXPECT_EQ(ReadFile("error.dba"), "ecode(0,\"14 EXPECTED A SEMICOLON ;\")\n"
                                     "ecode(6,\"22 EXPECT PERIOD ., CHECK BEGIN..END PAI\")\n");
}

TEST_F(Errs, PrematureEndWithAnOpenMarkLine) {
    // The empty line before " PROGRAM INCOMPLETE" closes the open mark line.
    Start("ab");
    GetSymbol();
    ReportError(14);
    EXPECT_TRUE(Ends([] { GetSymbol(); }));
    EXPECT_EQ(Output(), "   0      0  ab\n"
                        "[**>          ^14\n"
                        " PROGRAM INCOMPLETE\n"
                        "\n"
                        " ERROR MESSAGE(S)\n"
                        "14  EXPECTED A SEMICOLON ;\n");
}

TEST_F(Errs, FullTableMessageAndDatabase) {
    Start("ab\n");
    GetSymbol();
    ReportError(2); // Column 3: position 0
    EXPECT_TRUE(Ends([] { FatalTableOverflow(TableCode); }));
    EXPECT_EQ(Output(), "   0      0  ab\n"
                        "[**>          ^ 2\n"
                        " ERROR MESSAGE(S)\n"
                        " 2  EXPECTED AN IDENTIFIER\n"
                        "\n"
                        "COMPILER TABLE for CODE is too SMALL\n"
                        "\n"
                        " Please take this output to the maintainer of \n"
                        " this language for your installation \n"
                        "\n"
                        "\n"
                        " FATAL termination of Halvic\n");
    EXPECT_EQ(ReadFile("error.dba"), "ecode(0,\"2 EXPECTED AN IDENTIFIER\")\n"
                                     "ecode(0,\"COMPILER TABLE for CODE is too SMALL\")\n");
}

TEST_F(Errs, FullTableWithoutErrors) {
    Start("abcdef\n");
    GetSymbol(); // Column 7: position 4
    ClearOutput();
    EXPECT_TRUE(Ends([] { FatalTableOverflow(TableIdent); }));
    EXPECT_EQ(Output().substr(0, 45), "\nCOMPILER TABLE for IDENTIFIER is too SMALL\n\n");
    // 42 characters, cut to 40 in the record.
    EXPECT_EQ(ReadFile("error.dba"), "ecode(4,\"COMPILER TABLE for IDENTIFIER is too SMA\")\n");
}

} // namespace
