// Compiler start-up, the symbol-table operations and the recovery steps.
#include <cmath>
#include <string>

#include "frontend_fixture.h"
#include "program/real6.h"

namespace {

// These tests drive the compiler's symbol tables directly and compare the shared globals (Tables,
// Scope, Scanner, Errors) after each step. Most work on tables that SetUp has filled with the
// standard identifiers at level 0, so a program's first own identifier lands at index 36. Blocks
// are opened by hand through OpenBlock in place of the parser. Tests that need tokens call Start
// with a source text, which puts the tables back to their start state. The later tests cover full
// tables, file names and error recovery.
class SymbolTable : public FrontEnd {
  protected:
    void SetUp() override {
        FrontEnd::SetUp();
        EnterStandardIdentifiers();
        // Level 0 is block 1, so its Last has to name entry 35 for a lookup to reach the standard
        // names through their Links.
        Tables.BlockTable[1].Last = static_cast<int16_t>(Tables.IdentTop);
    }
    // Opens a new block at level l, as the block parser does.
    static void OpenBlock(int l) {
        EnterBlock();
        // Must follow EnterBlock, which advances BlockTop: from the start state, level 1 becomes
        // block 2. Level then decides where EnterIdent adds and where LookupIdent begins.
        Tables.Display[static_cast<size_t>(l)] = static_cast<int16_t>(Tables.BlockTop);
        Scope.Level = l;
    }
    static Name10 N(const char *s) { return MakeName10(s); }
};

TEST_F(SymbolTable, StartUpState) {
    StartCompiler();
    EXPECT_EQ(Tables.IdentTop, -1);
    EXPECT_EQ(Tables.BlockTop, 1);
    EXPECT_EQ(Tables.Display[0], 1);
    EXPECT_EQ(Source.LineNumber, -1);
    EXPECT_EQ(Source.CurChar, ' ');
    EXPECT_EQ(Errors.ErrorRecordNext, 1);
    EXPECT_EQ(Errors.ErrorRecords[59].position, -1);
}

TEST_F(SymbolTable, StandardIdentifiers) {
    EXPECT_EQ(Tables.IdentTop, 35);
    struct Case {
        int index;
        const char *name;
        ObjKind obj;
        TypeKind typ;
        int adr;
    } cases[] = {
        {0, "", ObjVariable, TypeNone, 0},         {1, "FALSE", ObjConstant, TypeBool, 0},
        {2, "TRUE", ObjConstant, TypeBool, 1},     {6, "INTEGER", ObjType, TypeInt, 1},
        {7, "ABS", ObjFunction, TypeReal, 0},      {8, "SQR", ObjFunction, TypeReal, 2},
        {12, "SUCC", ObjFunction, TypeChar, 7},    {21, "ARCTAN", ObjFunction, TypeReal, 16},
        {24, "RANDOM", ObjFunction, TypeInt, 19},  {25, "READ", ObjProcedure, TypeNone, 1},
        {30, "SIGNAL", ObjProcedure, TypeNone, 6}, {33, "CLOSE", ObjProcedure, TypeNone, 9},
        {34, "TEXT", ObjType, TypeInt, 1},         {35, "", ObjProcedure, TypeNone, 0},
    };
    for (const Case &c : cases) {
        const IdentEntry &e = Tables.IdentTable[static_cast<size_t>(c.index)];
        SCOPED_TRACE(c.index);
        EXPECT_EQ(e.name, N(c.name));
        EXPECT_EQ(e.Obj, c.obj);
        EXPECT_EQ(e.Typ, c.typ);
        EXPECT_EQ(e.Adr, c.adr);
    }
    for (int i = 0; i <= 35; ++i) {
        const IdentEntry &e = Tables.IdentTable[static_cast<size_t>(i)];
        // The standard entries form one chain downwards: 35 links to 34, and so on to entry 0,
        // whose Link is -1.
        EXPECT_EQ(e.Link, i - 1);
        EXPECT_TRUE(e.NRM);
        EXPECT_EQ(e.Lev, 0);
        EXPECT_EQ(e.Ref, 0);
    }
    // Every named entry is found by its name from level 0, at its own index.
    for (int i = 1; i <= 34; ++i)
        EXPECT_EQ(LookupIdent(Tables.IdentTable[static_cast<size_t>(i)].name), i);
    EXPECT_TRUE(Errors.ErrorSet.Empty());
}

TEST_F(SymbolTable, DeclarationsAndScopes) {
    OpenBlock(1);
    EnterIdent(N("X"), ObjVariable);
    EXPECT_EQ(Tables.IdentTop, 36);     // the program's first identifier
    EnterIdent(N("TRUE"), ObjVariable); // hides the standard one
    EXPECT_EQ(Tables.IdentTop, 37);
    // An error too close to the previous mark is dropped, so the column is moved on first to have
    // the duplicate's error 1 recorded.
    FreshColumn();
    EnterIdent(N("X"), ObjConstant); // twice in one block
    EXPECT_EQ(Tables.IdentTop, 37);
    EXPECT_EQ(RecordedErrors(), std::vector<int>{1});
    // X now exists at 36 (level 1) and will be entered again at 38 (level 2) and 39 (level 3),
    // each in a block of its own.
    OpenBlock(2);
    EnterIdent(N("X"), ObjVariable);
    OpenBlock(3);
    EnterIdent(N("X"), ObjVariable);
    EXPECT_TRUE(Errors.ErrorSet == SmallSet<int>{1}); // inner redeclarations are fine
    const IdentEntry &inner = Tables.IdentTable[39];
    EXPECT_EQ(inner.Lev, 3);
    EXPECT_EQ(inner.Link, 0); // first of its block
    EXPECT_EQ(inner.Typ, TypeNone);
    EXPECT_EQ(Tables.BlockTable[static_cast<size_t>(Tables.Display[3])].Last, 39);

    EXPECT_EQ(LookupIdent(N("X")), 39);
    EXPECT_EQ(LookupIdent(N("TRUE")), 37);
    EXPECT_EQ(LookupIdent(N("INTEGER")), 6); // level 0, found last
    // Display[3] still names the inner block, so finding 38 shows that the search starts at
    // Scope.Level and not at the newest block.
    Scope.Level = 2;
    EXPECT_EQ(LookupIdent(N("X")), 38); // level 3 is not searched
    Scope.Level = 0;
    EXPECT_EQ(LookupIdent(N("TRUE")), 2);
    FreshColumn();
    EXPECT_EQ(LookupIdent(N("NOWHERE")), 0);
    // The name sought is placed in entry 0, where every block's chain ends, so a failed search
    // stops there and returns 0.
    EXPECT_EQ(Tables.IdentTable[0].name, N("NOWHERE"));
    EXPECT_EQ(RecordedErrors().back(), 0);
}

TEST_F(SymbolTable, FindFieldSearchesOnlyTheRecord) {
    OpenBlock(1);
    EnterIdent(N("B"), ObjVariable); // 36, outside the record
    OpenBlock(2);                    // the record's block, as the type parser opens it
    EnterIdent(N("A"), ObjVariable); // 37, the first field: the end of the chain
    EnterIdent(N("C"), ObjVariable); // 38
    const BlockEntry &record = Tables.BlockTable[static_cast<size_t>(Tables.BlockTop)];
    OpenBlock(3);
    const BlockEntry &empty = Tables.BlockTable[static_cast<size_t>(Tables.BlockTop)];
    EXPECT_EQ(FindField(record, N("A")), 37);
    EXPECT_EQ(FindField(record, N("C")), 38);
    EXPECT_EQ(FindField(record, N("B")), 0); // in scope, but no field
    EXPECT_EQ(FindField(record, N("INTEGER")), 0);
    EXPECT_EQ(FindField(empty, N("A")), 0);
    EXPECT_TRUE(Errors.ErrorSet.Empty()); // a missing field is the caller's error to report
}

TEST_F(SymbolTable, EnterVariableReadsTheNextToken) {
    OpenBlock(1);
    Start("a , b");
    // Start has emptied the tables; without entering the standard identifiers again, A would not
    // land at index 36.
    EnterStandardIdentifiers();
    OpenBlock(1);
    // EnterVariable works on the current token, so the first one must be read beforehand.
    GetSymbol();
    EnterVariable();
    EXPECT_EQ(Tables.IdentTable[36].name, N("A"));
    EXPECT_EQ(Tables.IdentTable[36].Obj, ObjVariable);
    EXPECT_EQ(Scanner.CurSymbol, SymComma);
    EnterVariable(); // not an identifier: error 2, nothing read
    EXPECT_EQ(Scanner.CurSymbol, SymComma);
    EXPECT_EQ(RecordedErrors(), std::vector<int>{2});
}

TEST_F(SymbolTable, ArraysBlocksAndReals) {
    FreshColumn();
    EnterArray(TypeInt, 10, 1); // reversed bounds: error 27, entry kept
    EXPECT_EQ(Tables.ArrayTop, 1);
    EXPECT_EQ(Tables.ArrayTable[1].Low, 10);
    EXPECT_EQ(Tables.ArrayTable[1].High, 1);
    EXPECT_EQ(RecordedErrors(), std::vector<int>{27});

    // EnterReal returns the slot number; an equal value gets the same slot and RealTop stays at 1.
    int first = EnterReal(1.5);
    EXPECT_EQ(EnterReal(1.5), first);
    EXPECT_EQ(Tables.RealTop, 1);
    // Held at the precision of the object file: values that differ only
    // beyond it share a slot.
    int tenth = EnterReal(0.1);
    EXPECT_EQ(Tables.RealTable[static_cast<size_t>(tenth)], RoundToReal6(0.1));
    // Makes sure that 0.1 really changes when rounded, as otherwise the check above would prove
    // nothing.
    EXPECT_NE(Tables.RealTable[static_cast<size_t>(tenth)], 0.1);
    EXPECT_EQ(EnterReal(0.1 + 1e-16), tenth);
    // RealIndex is set even when the value was found and no new slot was taken.
    EXPECT_EQ(Scope.RealIndex, tenth);
    EXPECT_EQ(Tables.RealTop, 2);
}

TEST_F(SymbolTable, FullTables) {
    struct Case {
        const char *line;
        // Each fill brings its table exactly to the limit, checks the top where it matters, then
        // makes one entry too many, which ends the compiler.
        void (*fill)();
    } cases[] = {
        {"COMPILER TABLE for IDENTIFIER is too SMALL",
         [] {
             // 65 of the program's identifiers fit (36 to 100); one more does not.
             Scope.Level = 1;
             // Level 1 borrows block 1, so identifiers can be entered without opening another
             // block.
             Tables.Display[1] = 1;
             // The names V0 to V64 must differ, since a duplicate would add no entry: 35 + 65 =
             // 100.
             for (int i = 0; i < 65; ++i)
                 EnterIdent(MakeName10(std::string(1, 'V').append(std::to_string(i))), ObjVariable);
             EXPECT_EQ(Tables.IdentTop, 100);
             EnterIdent(MakeName10("ONEMORE"), ObjVariable);
         }},
        {"COMPILER TABLE for ARRAYS is too SMALL",
         [] {
             for (int i = 0; i < 30; ++i)
                 EnterArray(TypeInt, 1, 2);
             EXPECT_EQ(Tables.ArrayTop, 30);
             EnterArray(TypeInt, 1, 2);
         }},
        {"COMPILER TABLE for PROCEDURES is too SMALL",
         [] {
             while (Tables.BlockTop < 20)
                 EnterBlock(); // the 20th block opens
             EnterBlock();
         }},
        {"COMPILER TABLE for REALS is too SMALL",
         [] {
             // Distinct values, so each takes a new slot.
             for (int i = 1; i <= 19; ++i)
                 EnterReal(i);
             EXPECT_EQ(Tables.RealTop, 19);
             EnterReal(1); // even a value already entered
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The previous case left its table full and the compiler stopped, so every case starts
        // afresh.
        StartCompiler();
        EnterStandardIdentifiers();
        ClearOutput();
        EXPECT_TRUE(Ends(c.fill));
        std::string line = std::string(1, '\n').append(c.line).append(1, '\n');
        // Only the beginning is compared, as more output may follow the message.
        EXPECT_EQ(Output().substr(0, line.size()), line);
    }
}

TEST_F(SymbolTable, FindFile) {
    auto files = [](std::initializer_list<const char *> names) {
        Tables.FileCount = 0;
        for (const char *n : names) {
            // Slots count from 1. Only Length characters are overwritten, so text of an earlier,
            // longer name can remain behind them: "W" placed over "B:DATA" leaves ":DATA".
            // FindFile must therefore respect Length.
            FileName &f = Tables.FileTable[static_cast<size_t>(++Tables.FileCount)];
            f.Length = static_cast<uint8_t>(std::string(n).size());
            std::copy_n(n, f.Length, f.Text.begin());
        }
    };
    files({});
    EXPECT_EQ(FindFile(SymIdent, N("DATA")), -1);
    files({"D", "DATA"});
    EXPECT_EQ(FindFile(SymIdent, N("DATA")), 2);
    EXPECT_EQ(FindFile(SymIdent, N("D")), 1);
    files({"D"});
    EXPECT_EQ(FindFile(SymIdent, N("DX")), -1); // a longer name is another name
    // The part up to the colon does not count: DATA matches "B:DATA", while B alone does not.
    files({"B:DATA", "MY"});
    EXPECT_EQ(FindFile(SymIdent, N("DATA")), 1);
    EXPECT_EQ(FindFile(SymIdent, N("B")), -1);
    EXPECT_EQ(FindFile(SymIdent, N("MY_FILE")), 2); // cut at "_" as in the heading
    files({"W"});
    // The text of WRITE or WRITELN is still in CurIdent while the argument is
    // a number or a literal: that token names no file.
    EXPECT_EQ(FindFile(SymIntConst, N("WRITE")), -1);
    // W would match file 1 by its text; the token kind alone rules it out.
    EXPECT_EQ(FindFile(SymCharConst, N("W")), -1);
    EXPECT_EQ(FindFile(SymIdent, N("WRITELN")), -1);
    EXPECT_EQ(FindFile(SymIdent, N("W")), 1);
    files({"A", "C:A"});
    EXPECT_EQ(FindFile(SymIdent, N("A")), 2); // the last match wins
}

TEST_F(SymbolTable, TestSemicolonTakesACommaForTheSemicolon) {
    Start("a , b ; c");
    GetSymbol();
    GetSymbol(); // the comma
    // The comma draws error 14 and is then passed over as if it were the semicolon, leaving b as
    // the current token.
    TestSemicolon({SymBegin});
    EXPECT_EQ(Scanner.CurSymbol, SymIdent);
    EXPECT_EQ(Name10Text(Scanner.CurIdent), "B         ");
    EXPECT_EQ(RecordedErrors(), std::vector<int>{14});
    GetSymbol(); // the semicolon
    TestSemicolon({SymBegin});
    EXPECT_EQ(Name10Text(Scanner.CurIdent), "C         ");
    // Still the single 14 from before: a real semicolon is taken without an error.
    EXPECT_EQ(RecordedErrors(), std::vector<int>{14});
}

// Calls are written ::Test because inside a fixture the plain name means GoogleTest's own class.
TEST_F(SymbolTable, TestSkipsToExpectedOrFollowers) {
    Start("x y ) begin");
    GetSymbol();
    ::Test({SymIdent}, {}, 6); // in expected: nothing happens
    EXPECT_EQ(Scanner.CurSymbol, SymIdent);
    EXPECT_TRUE(Errors.ErrorSet.Empty());
    ::Test({SymRParen}, {SymBegin}, 4);
    // x is in neither set, so error 4 is reported and x and y are skipped up to the expected
    // parenthesis.
    EXPECT_EQ(Scanner.CurSymbol, SymRParen);
    EXPECT_EQ(RecordedErrors(), std::vector<int>{4});
    GetSymbol();
    ::Test({SymSemicolon}, {SymBegin}, 14);
    // The token begin was already current and is a follower, so Test stops there without reading
    // past it.
    EXPECT_EQ(Scanner.CurSymbol, SymBegin);
}

} // namespace
