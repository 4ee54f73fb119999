// The compilation driver's outcomes: the clean path, the error path with the
// summary, error.dba and the Enter prompt, a missing source, the heading's
// file list, and the dumps of options "*" and M.
#include <string>

#include "compiler/parser.h"
#include "compiler_fixture.h"

namespace {

class Driver : public Compiling {};

const std::string Prompt = "Press <ENTER> To Return To The Main Menu\n";

TEST_F(Driver, CleanCompilationReturnsAndWritesAnEmptyDatabase) {
    EXPECT_FALSE(CompileText("PROGRAM HELLO(OUTPUT);\nBEGIN WRITELN END.\n"));
    EXPECT_EQ(Output(), "   0      0  PROGRAM HELLO(OUTPUT);\n"
                        "   1      0  BEGIN WRITELN END.\n");
    EXPECT_TRUE(FileExists("error.dba"));
    EXPECT_EQ(ReadFile("error.dba"), "");
    EXPECT_EQ(Name10Text(Options.ProgramName), "HELLO     ");
    EXPECT_TRUE(Tables.OutputNamed);
    EXPECT_FALSE(Tables.InputNamed);
    // WRITELN without parameters selects no file; the program ends in Halt.
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"WriteLine", "Halt"}));
}

TEST_F(Driver, CompilationWithErrorsEndsAfterTheSummary) {
    // Error 20 is found with the ";" read: Column 18, the caret under column
    // 17; its position is CharBase 0 + 18 - 3. The summary's empty line ends
    // the open mark line. Option M prints nothing after errors.
    EXPECT_TRUE(CompileText("PROGRAM P(INPUT); BEGIN END.\n", false, true));
    EXPECT_EQ(Output(), "   0      0  PROGRAM P(INPUT); BEGIN END.\n"
                        "[**>       " +
                            std::string(18, ' ') +
                            "^20\n"
                            " ERROR MESSAGE(S)\n"
                            "20  OUTPUT IS REQUIRED IN PROGRAM HEADING\n" +
                            Prompt);
    EXPECT_EQ(ReadFile("error.dba"), "ecode(15,\"20 OUTPUT IS REQUIRED IN PROGRAM HEADING\")\n");
}

TEST_F(Driver, MissingSource) {
    ResetOptions();
    Options.SourceName = "NONE.PAS";
    EXPECT_TRUE(Ends([] { Compile(); }));
    EXPECT_EQ(Output(), "Cannot find file : NONE.PAS\n");
    EXPECT_FALSE(FileExists("error.dba"));
}

TEST_F(Driver, HeadingFileList) {
    CompileClean("PROGRAM P(INPUT,OUTPUT,DATA,B:RESULT,MY_FILE); BEGIN END.");
    EXPECT_TRUE(Tables.InputNamed);
    EXPECT_TRUE(Tables.OutputNamed);
    ASSERT_EQ(Tables.FileCount, 3);
    EXPECT_EQ(Tables.FileTable[1].str(), "DATA");
    EXPECT_EQ(Tables.FileTable[2].str(), "B:RESULT");
    EXPECT_EQ(Tables.FileTable[3].str(), "MY"); // cut at the "_"
}

TEST_F(Driver, SymbolTable) {
    // F (a field of a record type written in the main program, level 2) 37,
    // I 38, X 39, K 41 and L 42 are listed; the types and Q are not.
    CompileClean("PROGRAM P(OUTPUT);\n"
                 "TYPE R = RECORD F: REAL END;\n"
                 "VAR I: INTEGER; X: R;\n"
                 "PROCEDURE Q(VAR K: INTEGER); VAR L: CHAR; BEGIN END;\n"
                 "BEGIN END.\n");
    ClearOutput();
    PrintSymbolTable();
    EXPECT_EQ(Output(), "\n\n  -* Symbol Table *-\n\n"
                        "  loc  name       scope\n"
                        "------------------------\n"
                        "   0   F          Local(2)\n"
                        "   5   I          Global\n"
                        "   6   X          Global\n"
                        "   5   K          Local(2)\n"
                        "   6   L          Local(2)\n"
                        "\n");
    // With option M it follows the listing.
    EXPECT_FALSE(CompileText("PROGRAM P(OUTPUT); VAR I: INTEGER; BEGIN END.", false, true));
    EXPECT_EQ(Output(), "   0      0  PROGRAM P(OUTPUT); VAR I: INTEGER; BEGIN END.\n"
                        "\n\n  -* Symbol Table *-\n\n"
                        "  loc  name       scope\n"
                        "------------------------\n"
                        "   5   I          Global\n"
                        "\n");
}

TEST_F(Driver, TablesDumpWithoutIdentifiers) {
    EXPECT_FALSE(CompileText("PROGRAM P(OUTPUT); BEGIN END.", true));
    // Block 1 is the standard scope (Last 35, LPar 1); block 2, the main
    // program, has no identifiers (Last 0) and no parameters (LPar = 35).
    EXPECT_EQ(Output(), "   0      0  PROGRAM P(OUTPUT); BEGIN END.\n"
                        "\n"
                        " Identifiers          Link  Obj  Typ  Ref  NRM  Lev  Adr\n"
                        " Blocks    Last LPar PSze Vsze\n"
                        "1   35    1    0    0\n"
                        "2    0   35    5    5\n"
                        "\n"
                        " Arrays    Xtyp Etyp Eref  Low High Elsz Size\n"
                        " CODE:\n"
                        "\n"
                        "    0   31       ,\n");
}

TEST_F(Driver, TablesDumpOfTheForLoop) {
    EXPECT_FALSE(CompileText("PROGRAM P(OUTPUT);\nVAR I: INTEGER;\n"
                             "BEGIN FOR I := 1 TO 3 DO WRITELN(I) END.\n",
                             true));
    // I: Link 0, ObjVariable 1, TypeInt 1, Ref 0, NRM 1, Lev 1, Adr 5. The
    // ten instructions take two code lines; operations 0 to 3 show x (2
    // positions) and y (5), 4 to 30 y (7), the others seven blanks.
    EXPECT_EQ(Output(), "   0      0  PROGRAM P(OUTPUT);\n"
                        "   1      0  VAR I: INTEGER;\n"
                        "   2      0  BEGIN FOR I := 1 TO 3 DO WRITELN(I) END.\n"
                        "\n"
                        " Identifiers          Link  Obj  Typ  Ref  NRM  Lev  Adr\n"
                        "36 I             0    1    1    0    1    1    5\n"
                        " Blocks    Last LPar PSze Vsze\n"
                        "1   35    1    0    0\n"
                        "2   36   35    5    6\n"
                        "\n"
                        " Arrays    Xtyp Etyp Eref  Low High Elsz Size\n"
                        " CODE:\n"
                        "\n"
                        "    0    0 1    5,   24      1,   24      3,   14      9,   64       ,\n"
                        "    5    1 1    5,   29      1,   63       ,   15      4,   31       ,\n");
}

TEST_F(Driver, TablesDumpComesBeforeTheErrorSummary) {
    // The standard function's entry keeps the kind of its last argument;
    // the array rows follow their header.
    EXPECT_TRUE(CompileText("PROGRAM P(OUTPUT); VAR A: ARRAY [1..2] OF REAL;\n"
                            "BEGIN A[1] := ABS(2.5); A[2] := X END.\n",
                            true));
    const std::string out = Output();
    const size_t dump = out.find(" Identifiers");
    const size_t summary = out.find(" ERROR MESSAGE(S)\n 0  UNDEFINED IDENTIFIER\n");
    ASSERT_NE(dump, std::string::npos);
    ASSERT_NE(summary, std::string::npos);
    EXPECT_LT(dump, summary);
    EXPECT_NE(out.find(" Arrays    Xtyp Etyp Eref  Low High Elsz Size\n"
                       "1    1    2    0    1    2    1    2\n"),
              std::string::npos);
    EXPECT_EQ(Tables.IdentTable[7].Typ, TypeReal);
}

} // namespace
