// Code shapes of expressions, statements and calls, instruction by
// instruction. Unless a test says otherwise the program's variables are
// those of Vars below, so their offsets are fixed: I 5, J 6, R 7, B 8, C 9
// (cells 0 to 4 are the frame header), and the main program's code starts
// at index 0.
#include <string>
#include <vector>

#include "compiler_fixture.h"

namespace {

using Code = std::vector<std::string>;

const std::string Heading = "PROGRAM P(INPUT, OUTPUT);\n";
const std::string Vars = "VAR I, J: INTEGER; R: REAL; B: BOOLEAN; C: CHAR;\n";

class Shapes : public Compiling {
  protected:
    // The main program's code for the statements stmts.
    Code Statements(const std::string &stmts, const std::string &decls = Vars) {
        CompileClean(Heading + decls + "BEGIN\n" + stmts + "\nEND.\n");
        return MainCode();
    }
};

TEST_F(Shapes, Expressions) {
    struct Case {
        const char *assignment;
        Code code; // after the target's address, up to Store
    } cases[] = {
        // Both integers are converted: the left one lies below the right one.
        {"R := 7 / 2",
         {"LoadConstant 7", "LoadConstant 2", "IntToReal 1", "IntToReal 0", "RealDivide"}},
        // The conversion comes after both operands, before the operator.
        {"R := I + R", {"LoadValue 1,5", "LoadValue 1,7", "IntToReal 1", "RealAdd"}},
        {"R := R - I", {"LoadValue 1,7", "LoadValue 1,5", "IntToReal 0", "RealSubtract"}},
        {"B := NOT (I < J)", {"LoadValue 1,5", "LoadValue 1,6", "IntLess", "Not"}},
        {"B := 1 < 2.5", {"LoadConstant 1", "LoadReal 1", "IntToReal 1", "RealLess"}},
        {"B := 'A' <= C", {"LoadConstant 65", "LoadValue 1,9", "IntLessEqual"}},
        {"B := FALSE <> B", {"LoadConstant 0", "LoadValue 1,8", "IntNotEqual"}},
        {"B := B AND (I >= 1) OR B",
         {"LoadValue 1,8", "LoadValue 1,5", "LoadConstant 1", "IntGreaterEqual", "And",
          "LoadValue 1,8", "Or"}},
        {"I := I * J DIV 2 MOD 3",
         {"LoadValue 1,5", "LoadValue 1,6", "IntMultiply", "LoadConstant 2", "IntDivide",
          "LoadConstant 3", "IntModulo"}},
        // Negate carries the kind of its operand: 1 integer, 2 real.
        {"I := -I", {"LoadValue 1,5", "Negate 1"}},
        {"R := -R * 2",
         {"LoadValue 1,7", "LoadConstant 2", "IntToReal 0", "RealMultiply", "Negate 2"}},
        {"I := +I", {"LoadValue 1,5"}},
        // Real literals share RealTable slots: 2.5 is slot 1 each time.
        {"R := 2.5 + 2.5", {"LoadReal 1", "LoadReal 1", "RealAdd"}},
        {"B := R = 2", {"LoadValue 1,7", "LoadConstant 2", "IntToReal 0", "RealEqual"}},
        {"B := R > R", {"LoadValue 1,7", "LoadValue 1,7", "RealGreater"}},
        {"B := TRUE", {"LoadConstant 1"}},
    };
    for (const Case &c : cases) {
        std::string target(1, c.assignment[0]);
        const int offset = target == "I" ? 5 : target == "R" ? 7 : 8;
        Code expected = {"LoadAddress 1," + std::to_string(offset)};
        expected.insert(expected.end(), c.code.begin(), c.code.end());
        expected.insert(expected.end(), {"Store", "Halt"});
        EXPECT_EQ(Statements(c.assignment), expected) << c.assignment;
    }
}

TEST_F(Shapes, StandardFunctions) {
    struct Case {
        const char *assignment;
        Code code;
        int entry;    // IdentTable index of the function
        TypeKind typ; // its Typ afterwards
    } cases[] = {
        {"R := SQRT(2)", {"LoadConstant 2", "IntToReal 0", "StandardFunction 0,15"}, 20, TypeReal},
        // ABS and SQR take the real form (code + 1) and the argument's kind.
        {"R := ABS(2.5)", {"LoadReal 1", "StandardFunction 0,1"}, 7, TypeReal},
        {"I := ABS(-3)", {"LoadConstant 3", "Negate 1", "StandardFunction 0,0"}, 7, TypeInt},
        {"R := SQR(R)", {"LoadValue 1,7", "StandardFunction 0,3"}, 8, TypeReal},
        {"C := SUCC(C)", {"LoadValue 1,9", "StandardFunction 0,7"}, 12, TypeChar},
        {"B := PRED(B)", {"LoadValue 1,8", "StandardFunction 0,8"}, 13, TypeBool},
        {"I := RANDOM(9)", {"LoadConstant 9", "StandardFunction 0,19"}, 24, TypeInt},
        {"I := ROUND(R)", {"LoadValue 1,7", "StandardFunction 0,9"}, 14, TypeInt},
        {"I := TRUNC(I)", {"LoadValue 1,5", "IntToReal 0", "StandardFunction 0,10"}, 15, TypeInt},
        {"I := ORD(C)", {"LoadValue 1,9", "StandardFunction 0,6"}, 11, TypeInt},
        {"C := CHR(I)", {"LoadValue 1,5", "StandardFunction 0,5"}, 10, TypeChar},
        {"B := ODD(I)", {"LoadValue 1,5", "StandardFunction 0,4"}, 9, TypeBool},
        // EOF and EOLN carry the file in x: 0 is the standard input.
        {"B := EOF(INPUT)", {"StandardFunction 0,17"}, 22, TypeBool},
        {"B := EOLN(INPUT)", {"StandardFunction 0,18"}, 23, TypeBool},
    };
    for (const Case &c : cases) {
        std::string target(1, c.assignment[0]);
        const int offset = target == "I" ? 5 : target == "R" ? 7 : target == "B" ? 8 : 9;
        Code expected = {"LoadAddress 1," + std::to_string(offset)};
        expected.insert(expected.end(), c.code.begin(), c.code.end());
        expected.insert(expected.end(), {"Store", "Halt"});
        EXPECT_EQ(Statements(c.assignment), expected) << c.assignment;
        EXPECT_EQ(Tables.IdentTable[static_cast<size_t>(c.entry)].Typ, c.typ) << c.assignment;
    }
}

TEST_F(Shapes, IfWhileRepeat) {
    // 0 condition, 1 JumpIfFalse to the instruction after the THEN branch (5).
    EXPECT_EQ(Statements("IF B THEN I := 1"),
              (Code{"LoadValue 1,8", "JumpIfFalse 5", "LoadAddress 1,5", "LoadConstant 1", "Store",
                    "Halt"}));
    // With ELSE: the conditional jump targets the ELSE part (6), the jump
    // after the THEN branch the end (9).
    EXPECT_EQ(Statements("IF B THEN I := 1 ELSE I := 2"),
              (Code{"LoadValue 1,8", "JumpIfFalse 6", "LoadAddress 1,5", "LoadConstant 1", "Store",
                    "Jump 9", "LoadAddress 1,5", "LoadConstant 2", "Store", "Halt"}));
    // The ELSE belongs to the inner IF.
    EXPECT_EQ(Statements("IF B THEN IF B THEN ELSE I := 2"),
              (Code{"LoadValue 1,8", "JumpIfFalse 8", "LoadValue 1,8", "JumpIfFalse 5", "Jump 8",
                    "LoadAddress 1,5", "LoadConstant 2", "Store", "Halt"}));
    // Condition at 0 to 2, exit jump at 3 to the end (10), back jump at 9 to 0.
    EXPECT_EQ(
        Statements("WHILE I < 10 DO I := I + 1"),
        (Code{"LoadValue 1,5", "LoadConstant 10", "IntLess", "JumpIfFalse 10", "LoadAddress 1,5",
              "LoadValue 1,5", "LoadConstant 1", "IntAdd", "Store", "Jump 0", "Halt"}));
    // WHILE FALSE still compiles its body.
    EXPECT_EQ(Statements("WHILE FALSE DO I := 1"),
              (Code{"LoadConstant 0", "JumpIfFalse 6", "LoadAddress 1,5", "LoadConstant 1", "Store",
                    "Jump 0", "Halt"}));
    // The body from 0, the condition, and the jump back to 0 while it is false.
    EXPECT_EQ(Statements("REPEAT I := I + 1; J := I UNTIL I = 10"),
              (Code{"LoadAddress 1,5", "LoadValue 1,5", "LoadConstant 1", "IntAdd", "Store",
                    "LoadAddress 1,6", "LoadValue 1,5", "Store", "LoadValue 1,5", "LoadConstant 10",
                    "IntEqual", "JumpIfFalse 0", "Halt"}));
}

TEST_F(Shapes, Case) {
    // 0 selector, 1 CaseSwitch to the table; branch 1 at 2..5 and branch 2 at
    // 6..9, each ending in a jump past the table (17); the table at 10..16:
    // the pairs (1, 2), (2, 2), (3, 6) and the end marker.
    EXPECT_EQ(Statements("CASE I OF 1, 2: J := 1; 3: J := 2 END"),
              (Code{"LoadValue 1,5", "CaseSwitch 10", "LoadAddress 1,6", "LoadConstant 1", "Store",
                    "Jump 17", "LoadAddress 1,6", "LoadConstant 2", "Store", "Jump 17",
                    "CaseLabel 1", "CaseLabel 2", "CaseLabel 2", "CaseLabel 2", "CaseLabel 3",
                    "CaseLabel 6", "Jump 0", "Halt"}));
    // Character labels, an empty branch after the final semicolon, and an
    // empty branch statement: 0 selector, 1 CaseSwitch, 2 the exit of the one
    // branch (to 6), table 3..5.
    EXPECT_EQ(Statements("CASE C OF 'A': ; END"),
              (Code{"LoadValue 1,9", "CaseSwitch 3", "Jump 6", "CaseLabel 65", "CaseLabel 2",
                    "Jump 0", "Halt"}));
}

TEST_F(Shapes, CaseWithManyRejectedBranches) {
    // 40 branches whose integer labels do not fit the character selector:
    // every label draws error 47, no label is recorded, and every branch's
    // exit still jumps past the (empty) table.
    std::string stmts = "CASE C OF\n";
    for (int k = 1; k <= 40; ++k)
        stmts += std::to_string(k) + ": ;\n";
    stmts += "END";
    EXPECT_TRUE(CompileText(Heading + Vars + "BEGIN\n" + stmts + "\nEND.\n"));
    EXPECT_EQ(RecordedErrors(), std::vector<int>(40, 47));
    // 0 selector, 1 CaseSwitch, 2..41 the exits, 42 the end marker, 43 Halt.
    Code expected = {"LoadValue 1,9", "CaseSwitch 42"};
    for (int k = 0; k < 40; ++k)
        expected.push_back("Jump 43");
    expected.insert(expected.end(), {"Jump 0", "Halt"});
    EXPECT_EQ(Instructions(), expected);
}

TEST_F(Shapes, ThirtyOneCaseLabelsFillTheTable) {
    std::string labels;
    for (int k = 1; k <= 30; ++k)
        labels += std::to_string(k) + (k % 10 == 0 ? ",\n" : ",");
    EXPECT_FALSE(CompileText(Heading + Vars + "BEGIN CASE I OF\n" +
                             labels.substr(0, labels.size() - 2) + ": END END.\n"));
    EXPECT_TRUE(CompileText(Heading + Vars + "BEGIN CASE I OF\n" + labels + "31: END END.\n"));
    EXPECT_NE(Output().find("COMPILER TABLE for CODE is too SMALL"), std::string::npos);
}

TEST_F(Shapes, ForLoops) {
    // The program of the FOR loop with WRITELN(I): the step at 8 goes back to
    // the body (4), the init at 3 exits to 9.
    CompileClean("PROGRAM P(OUTPUT); VAR I: INTEGER; BEGIN FOR I := 1 TO 3 DO WRITELN(I) END.");
    EXPECT_EQ(Instructions(), (Code{"LoadAddress 1,5", "LoadConstant 1", "LoadConstant 3",
                                    "ForUpInit 9", "SelectFile 0", "LoadValue 1,5", "Write 1",
                                    "WriteLine", "ForUpStep 4", "Halt"}));
    EXPECT_EQ(Statements("FOR C := 'Z' DOWNTO 'A' DO J := 1"),
              (Code{"LoadAddress 1,9", "LoadConstant 90", "LoadConstant 65", "ForDownInit 8",
                    "LoadAddress 1,6", "LoadConstant 1", "Store", "ForDownStep 4", "Halt"}));
}

TEST_F(Shapes, ConcurrentStatement) {
    // R is entry 37 (S is 36); its body is 0..2; Call's y is PSze - 1 = 4.
    CompileClean("PROGRAM Q(OUTPUT); VAR S: INTEGER; PROCEDURE R; BEGIN WAIT(S) END;\n"
                 "BEGIN COBEGIN R; R COEND END.");
    EXPECT_EQ(Instructions(),
              (Code{"LoadAddress 1,5", "Wait", "ExitProcedure", "ConcurrentBegin", "MarkStack 37",
                    "Call 4", "MarkStack 37", "Call 4", "ConcurrentEnd", "Halt"}));
    // BEGIN ... END around the same calls: no concurrent block.
    CompileClean("PROGRAM Q(OUTPUT); VAR S: INTEGER; PROCEDURE R; BEGIN SIGNAL(S) END;\n"
                 "BEGIN BEGIN R; R END END.");
    EXPECT_EQ(Instructions(), (Code{"LoadAddress 1,5", "Signal", "ExitProcedure", "MarkStack 37",
                                    "Call 4", "MarkStack 37", "Call 4", "Halt"}));
    // A statement part written COBEGIN ... COEND is a plain block.
    CompileClean("PROGRAM Q(OUTPUT); VAR S: INTEGER; PROCEDURE R; COBEGIN END;\n"
                 "COBEGIN R COEND.");
    EXPECT_EQ(Instructions(), (Code{"ExitProcedure", "MarkStack 37", "Call 4", "Halt"}));
}

TEST_F(Shapes, CallsWithEveryKindOfParameter) {
    // Entries: V 36 (array type, ArrayTable 1, size 3), Q 37 (record type,
    // block 3, size 2) with fields X 38 and Y 39, A 40 (cells 5..7), G 41
    // (8..9), I 42 (10), S 43 (block 4) with N 44 (5), M 45 (VAR, 6), W 46
    // (7..9), Z 47 (10..11), T 48 (12): S's PSze is 13, so Call's y is 12.
    // U 49 is S's inner procedure at level 3.
    CompileClean("PROGRAM P(OUTPUT);\n"
                 "TYPE V = ARRAY [1..3] OF INTEGER; Q = RECORD X, Y: REAL END;\n"
                 "VAR A: V; G: Q; I: INTEGER;\n"
                 "PROCEDURE S(N: INTEGER; VAR M: INTEGER; W: V; Z: Q; T: REAL);\n"
                 "  PROCEDURE U; BEGIN S(1, I, A, G, 2) END;\n"
                 "BEGIN S(M, M, W, Z, T) END;\n"
                 "BEGIN S(I, I, A, G, 2.5) END.");
    EXPECT_EQ(Ident("S"), 43);
    EXPECT_EQ(Entry("U").Adr, 0);
    EXPECT_EQ(Entry("S").Adr, 12);
    // U, from level 3: the integer 2 converted for the real T; the display is
    // restored for the call into level 1.
    EXPECT_EQ(
        Instructions(0),
        (Code{"MarkStack 43", "LoadConstant 1", "LoadAddress 1,10", "LoadAddress 1,5",
              "LoadBlock 3", "LoadAddress 1,8", "LoadBlock 2", "LoadConstant 2", "IntToReal 0",
              "Call 12", "UpdateDisplay 1,3", "ExitProcedure",
              // S's own body at level 2: the VAR parameter M passed by
              // value is read through its address, passed as VAR its
              // address is handed on.
              "MarkStack 43", "LoadIndirect 2,6", "LoadValue 2,6", "LoadAddress 2,7", "LoadBlock 3",
              "LoadAddress 2,10", "LoadBlock 2", "LoadValue 2,12", "Call 12", "UpdateDisplay 1,2",
              "ExitProcedure",
              // The main program calls at S's own level: no UpdateDisplay.
              "MarkStack 43", "LoadValue 1,10", "LoadAddress 1,10", "LoadAddress 1,5",
              "LoadBlock 3", "LoadAddress 1,8", "LoadBlock 2", "LoadReal 1", "Call 12", "Halt"}));
}

TEST_F(Shapes, FunctionResultAndFunctionCall) {
    // F := 1 in F's body (level 2) stores into cell 0 of F's frame.
    CompileClean("PROGRAM P(OUTPUT); VAR I: INTEGER;\n"
                 "FUNCTION F: INTEGER; BEGIN F := 1 END;\n"
                 "BEGIN I := F + 1 END.");
    EXPECT_EQ(Instructions(),
              (Code{"LoadAddress 2,0", "LoadConstant 1", "Store", "ExitFunction", "LoadAddress 1,5",
                    "MarkStack 37", "Call 4", "LoadConstant 1", "IntAdd", "Store", "Halt"}));
}

TEST_F(Shapes, Selectors) {
    const std::string decls = "TYPE Q = RECORD X, Y: REAL; K: ARRAY [1..3, 1..4] OF INTEGER END;\n"
                              "VAR I, J: INTEGER; G: Q; M: ARRAY [1..3, 1..4] OF INTEGER;\n"
                              "    H: ARRAY [1..2] OF Q;\n";
    // Offsets: I 5, J 6, G 7..20 (X 0, Y 1, K 2..13), M 21..32, H 33..60.
    // Arrays: 1 (K, 1..3, element 2), 2 (K's rows), 3 (M), 4 (M's rows), 5 (H).
    struct Case {
        const char *stmt;
        Code code;
    } cases[] = {
        // The first field, at offset 0, needs no AddOffset.
        {"G.X := 1.5", {"LoadAddress 1,7", "LoadReal 1", "Store"}},
        {"G.Y := G.X",
         {"LoadAddress 1,7", "AddOffset 1", "LoadAddress 1,7", "Dereference", "Store"}},
        // a[i, j] is a[i][j]: rows of 4 cells, then single cells.
        {"I := M[I, J]",
         {"LoadAddress 1,5", "LoadAddress 1,21", "LoadValue 1,5", "IndexScaled 3", "LoadValue 1,6",
          "IndexUnit 4", "Dereference", "Store"}},
        {"I := M[I][J]",
         {"LoadAddress 1,5", "LoadAddress 1,21", "LoadValue 1,5", "IndexScaled 3", "LoadValue 1,6",
          "IndexUnit 4", "Dereference", "Store"}},
        {"H[2].K[1, J] := 0",
         {"LoadAddress 1,33", "LoadConstant 2", "IndexScaled 5", "AddOffset 2", "LoadConstant 1",
          "IndexScaled 1", "LoadValue 1,6", "IndexUnit 2", "LoadConstant 0", "Store"}},
        // Whole arrays and records are copied by their size.
        {"G.K := H[1].K",
         {"LoadAddress 1,7", "AddOffset 2", "LoadAddress 1,33", "LoadConstant 1", "IndexScaled 5",
          "AddOffset 2", "CopyBlock 12"}},
        {"H[1] := G",
         {"LoadAddress 1,33", "LoadConstant 1", "IndexScaled 5", "LoadAddress 1,7",
          "CopyBlock 14"}},
    };
    for (const Case &c : cases) {
        Code expected = c.code;
        expected.push_back("Halt");
        EXPECT_EQ(Statements(c.stmt, decls), expected) << c.stmt;
    }
    EXPECT_EQ(Tables.ArrayTable[1].Eref, 2);
    EXPECT_EQ(Tables.ArrayTable[3].Size, 12);
    EXPECT_EQ(Tables.ArrayTable[5].Elsz, 14);
}

TEST_F(Shapes, ParenthesisedIndexIsIndexedAfterTheError) {
    // A(1) draws error 11 and compiles like A[1].
    const std::string decls = "VAR A: ARRAY [1..3] OF INTEGER;\n";
    EXPECT_TRUE(CompileText(Heading + decls + "BEGIN\nA(1) := 2\nEND.\n"));
    EXPECT_EQ(RecordedErrors(), std::vector<int>{11});
    Code paren = MainCode();
    EXPECT_EQ(Statements("A[1] := 2", decls), paren);
    EXPECT_EQ(paren, (Code{"LoadAddress 1,5", "LoadConstant 1", "IndexUnit 1", "LoadConstant 2",
                           "Store", "Halt"}));
}

TEST_F(Shapes, Assignments) {
    EXPECT_EQ(Statements("R := I"),
              (Code{"LoadAddress 1,7", "LoadValue 1,5", "IntToReal 0", "Store", "Halt"}));
    // A VAR parameter as target: its cell holds the address.
    CompileClean("PROGRAM P(OUTPUT); PROCEDURE S(VAR K: INTEGER); BEGIN K := K END; BEGIN END.");
    EXPECT_EQ(Instructions(),
              (Code{"LoadValue 2,5", "LoadIndirect 2,5", "Store", "ExitProcedure", "Halt"}));
}

TEST_F(Shapes, StandardProcedures) {
    const std::string decls = "VAR I: INTEGER; R: REAL; C: CHAR; B: BOOLEAN;\n"
                              "    A: ARRAY [1..3] OF INTEGER; T: TEXT;\n";
    // I 5, R 6, C 7, B 8, A 9..11, T 12.
    struct Case {
        const char *stmt;
        Code code;
    } cases[] = {
        // 'X = ' is the program's first string: StringTable index 0, length 4.
        {"WRITELN('X = ', R:8:2)",
         {"SelectFile 0", "LoadConstant 4", "WriteString 0", "LoadValue 1,6", "LoadConstant 8",
          "LoadConstant 2", "WriteRealFixed", "WriteLine"}},
        {"WRITELN", {"WriteLine"}},
        {"WRITE", {}},
        {"READLN", {"ReadLine"}},
        // A one-character literal is a character value.
        {"WRITE('A', I:5, B, C:I)",
         {"SelectFile 0", "LoadConstant 65", "Write 4", "LoadValue 1,5", "LoadConstant 5",
          "WriteWidth 1", "LoadValue 1,8", "Write 3", "LoadValue 1,7", "LoadValue 1,5",
          "WriteWidth 4"}},
        {"READ(I, R, C, A[I])",
         {"SelectFile 0", "LoadAddress 1,5", "Read 1", "LoadAddress 1,6", "Read 2",
          "LoadAddress 1,7", "Read 4", "LoadAddress 1,9", "LoadValue 1,5", "IndexUnit 1",
          "Read 1"}},
        {"READLN(I)", {"SelectFile 0", "LoadAddress 1,5", "Read 1", "ReadLine"}},
        {"WAIT(A[2])", {"LoadAddress 1,9", "LoadConstant 2", "IndexUnit 1", "Wait"}},
        // A TEXT variable is an ordinary integer.
        {"SIGNAL(T)", {"LoadAddress 1,12", "Signal"}},
    };
    for (const Case &c : cases) {
        Code expected = c.code;
        expected.push_back("Halt");
        EXPECT_EQ(Statements(c.stmt, decls), expected) << c.stmt;
    }
}

TEST_F(Shapes, HeadingFiles) {
    // Nine heading files: F9 is file 9, carried in x by FileControl and EOF,
    // in y by SelectFile.
    CompileClean("PROGRAM P(INPUT, OUTPUT, F1, F2, F3, F4, F5, F6, F7, F8, F9);\n"
                 "VAR B: BOOLEAN; I: INTEGER;\n"
                 "BEGIN RESET(F9); REWRITE(F2); CLOSE(F1); B := EOF(F9); B := EOLN(F3);\n"
                 "READ(F9, I); READLN(F9); WRITELN(F2, I); WRITE(F2) END.");
    EXPECT_EQ(Instructions(), (Code{"FileControl 9,7",
                                    "FileControl 2,8",
                                    "FileControl 1,9",
                                    "LoadAddress 1,5",
                                    "StandardFunction 9,17",
                                    "Store",
                                    "LoadAddress 1,5",
                                    "StandardFunction 3,18",
                                    "Store",
                                    "SelectFile 9",
                                    "LoadAddress 1,6",
                                    "Read 1",
                                    "SelectFile 9",
                                    "ReadLine",
                                    "SelectFile 2",
                                    "LoadValue 1,6",
                                    "Write 1",
                                    "WriteLine",
                                    "SelectFile 2",
                                    "Halt"}));
}

} // namespace
