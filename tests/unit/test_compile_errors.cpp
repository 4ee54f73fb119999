// Faulty programs and the errors they must draw, in the order recorded. An
// error is recorded only when it lies more than three columns beyond the
// previous mark of its line, so cases that expect a single error often also
// show that a follow-up error falls too close and is dropped.
#include <string>
#include <vector>

#include "compiler_fixture.h"

namespace {

struct Case {
    const char *text;
    std::vector<int> errors;
};

class Faults : public Compiling {
  protected:
    void Check(const std::string &program, const std::vector<int> &errors) {
        const bool ended = CompileText(program);
        EXPECT_EQ(ended, !errors.empty()) << program;
        EXPECT_EQ(RecordedErrors(), errors) << program << Output();
    }
};

// Statements inside a program with these declarations; each statement is on
// its own line, followed by END on the next.
const std::string StatementDecls = "VAR I, J: INTEGER; R: REAL; B: BOOLEAN; C: CHAR;\n"
                                   "    A: ARRAY [1..3] OF INTEGER; Q: RECORD F: INTEGER END;\n"
                                   "PROCEDURE S(N: INTEGER); BEGIN END;\n"
                                   "PROCEDURE V(VAR X: REAL); BEGIN END;\n";

TEST_F(Faults, Statements) {
    const Case cases[] = {
        // Expressions.
        {"R := 7 DIV 2.0", {34}},
        {"I := 'A' + 1", {33}},
        {"B := -TRUE", {33}},
        {"B := A = A", {35}},
        {"B := ODD(1.5)", {48}}, // the factor is still boolean: no error 46
        {"B := EOF(I)", {0}},
        {"B := EOF(5)", {2}},
        {"I := 'AB'", {58}},
        {"I := NOT I", {32}},
        {"B := B AND I", {32}},
        {"B := I < J < I", {6}}, // the second "<" is skipped, I compiled as a factor
        {"R := SQRT 2", {9, 4}}, // 4 at the END of the next line
        {"I := INTEGER", {44}},
        {"I := S", {44}},
        {"I := (I + 1", {4}},
        // Assignments and structured statements.
        {"I := R", {46}},
        {"I = 1", {51}},
        {"IF I THEN", {17}},
        {"IF B BEGIN END", {52}},
        {"WHILE I DO", {17}},
        {"WHILE B BEGIN END", {54}},
        {"REPEAT I := 1", {53}},
        {"REPEAT UNTIL R", {17}},
        {"CASE R OF END", {23}},
        {"CASE C OF 1: I := 1 END", {47}},
        {"CASE I OF 1 BEGIN END END", {5}},
        {"CASE I OF 1, 2: I := 1; 2: I := 2 END", {1}},
        {"IF B THEN CASE I OF 1: I := 1 ELSE I := 2", {57}},
        // 18 after R (column 9), 19 after each bound on the next line (at
        // columns 3 and 8).
        {"FOR R := 1\nTO 2 DO", {18, 19, 19}},
        {"FOR I := 1.5 TO 3 DO", {19}},
        {"FOR I := 1 TO 'A' DO", {19}},
        // Without a control variable the bounds are checked as integers.
        {"FOR 5 := 1 TO 3 DO", {2}},
        {"FOR TRUE := 1 TO 3 DO", {37}},
        {"FOR I = 1 TO 3 DO", {51}},
        {"FOR I := 1 DO", {55}},
        {"FOR I := 1 TO 3 BEGIN END", {54}},
        {"IF B THEN BEGIN I := 1 ELSE J := 1", {57}},
        // Statement starts. After X the 14 at ":=" falls within three
        // columns of the mark for 0 unless blanks separate them.
        {"TRUE := 1", {45}},
        {"X := 1", {0}},
        {"X    := 1", {0, 14}},
        // Selectors.
        {"I.X := 1", {31}},
        {"Q.Z := 1", {0}}, // an unknown field leaves no type: no error 46
        {"Q.F := 'A'", {46}},
        // No field name after the period: 2; then the array is assigned an
        // integer (46, at the END of the next line).
        {"A.5 := 1", {2, 46}},
        {"I[1] := 1", {28}},
        {"A[C] := 1", {26}},
        // ")" cannot follow the index: 6, and 12 then falls on the same column.
        {"A[1) := 1", {6}},
        {"A[1 := 1", {12}},
        // Calls: the second and third actual are too many; the third's mark
        // needs room after the second's.
        {"S(1, 2, 3)", {39}},
        {"S(1,    2,    3)", {39, 39}},
        {"S", {39}},
        {"S(TRUE)", {36}},
        {"S(1", {6}}, // END stops the recovery, and 4 falls on the same column
        {"V(I)", {36}},
        {"V(5)", {2}},
        {"V(TRUE)", {37}},
        // Standard procedures.
        {"WRITE(I:5:2)", {42}},
        {"WRITE(R:B)", {43}},
        {"WRITE(R:2:R)", {43}},
        {"WRITE(A)", {41}},
        {"WRITE('AB':5)", {4}},
        {"WRITE(OUTPUT, I)", {0}},
        {"READ(B)", {41}},
        {"READ(A)", {41}},
        {"READ(5)", {2}},
        {"READ(I J)", {6}},
        {"READ(TRUE)", {37}},
        {"WAIT(R)", {43}},
        {"WAIT I", {9}},
        {"WAIT(5)", {0}},
        {"SIGNAL(TRUE)", {37}},
        {"RESET(INPUT)", {2}},
        {"REWRITE I", {9}},
    };
    for (const Case &c : cases)
        Check("PROGRAM P(INPUT, OUTPUT);\n" + StatementDecls + "BEGIN\n" + c.text + "\nEND.\n",
              c.errors);
}

TEST_F(Faults, Declarations) {
    const Case cases[] = {
        {"CONST C = -'A';", {50}},
        {"CONST S = 'AB';", {50}},
        {"CONST X = INTEGER;", {25}},
        {"CONST C := 5;", {16}},
        {"TYPE T = T;", {30}},
        {"TYPE T = ARRAY [10..1] OF INTEGER;", {27}},
        {"TYPE T = ARRAY [1..'Z'] OF INTEGER;", {27}},
        {"TYPE T = ARRAY [1.5..3] OF INTEGER;", {27}},
        // The 5 cannot follow the constant 1: error 6, and the 13 for the
        // missing ".." then falls on the column after the skip.
        {"TYPE T = ARRAY [1 5] OF INTEGER;", {6}},
        {"TYPE T = ARRAY [1    ..5] OF INTEGER;", {}},
        {"TYPE T = ARRAY (1..5) OF INTEGER;", {11, 12}},
        {"TYPE T = ARRAY [1..5) OF INTEGER;", {12}},
        {"TYPE T = ARRAY [1..5] INTEGER;", {8}},
        {"TYPE T = RECORD A: INTEGER B: INTEGER END;", {14}},
        {"TYPE T = RECORD A INTEGER END;", {5}},
        {"VAR X: 5;", {10}},
        {"VAR X: TRUE;", {29}},
        {"VAR X INTEGER;", {5}},
        {"VAR X: INTEGER, Y: INTEGER;", {14}}, // the comma is taken for the semicolon
        {"VAR I: INTEGER;\nCONST C = 1;", {56}},
        {"TYPE ARR = ARRAY [1..2] OF INTEGER;\nFUNCTION G: ARR; BEGIN END;", {15}},
        {"FUNCTION G: TRUE; BEGIN END;", {29}},
        {"FUNCTION G(X: REAL); BEGIN END;", {5}},
        {"CONST A = 1; B = 2; A = 3;", {1}},
        {"PROCEDURE P(A, B: INTEGER VAR C: REAL); BEGIN END;", {14}},
        {"PROCEDURE P(A: INTEGER; B); BEGIN END;", {5}},
        {"PROCEDURE P(5); BEGIN END;", {7}},
        {"PROCEDURE P(A: TRUE); BEGIN END;", {29}},
        {"PROCEDURE; BEGIN END;", {2, 14}}, // the ";" stood for the name
        {"PROCEDURE P; BEGIN END;\nPROCEDURE P; BEGIN END;", {1}},
        // F's result is assigned only in F's own statement part.
        {"FUNCTION F: INTEGER;\n PROCEDURE Q; BEGIN F := 1 END;\nBEGIN F := 1 END;", {45}},
    };
    for (const Case &c : cases)
        Check(std::string("PROGRAM P(OUTPUT);\n") + c.text + "\nBEGIN END.\n", c.errors);
}

TEST_F(Faults, HeadingAndProgram) {
    const Case cases[] = {
        {"PROGRAM P(OUTPUT); BEGIN END.", {}},
        {"PROGRAM P(INPUT); BEGIN END.", {20}},
        // 4 and 20 fall on the column of 9 and are dropped.
        {"PROGRAM P; BEGIN END.", {9}},
        {"BEGIN END.", {3}},
        {"PROGRAM (OUTPUT); BEGIN END.", {2}},
        {"PROGRAM P(OUTPUT, 5); BEGIN END.", {2}},
        {"PROGRAM P(OUTPUT) BEGIN END.", {14}},
        {"PROGRAM P(OUTPUT); BEGIN END BEGIN", {22}},
        {"PROGRAM P(OUTPUT); VAR I: INTEGER; BEGIN READ(I) END.", {59}},
        // Reported at the first READ or READLN only.
        {"PROGRAM P(OUTPUT); BEGIN\nREADLN;\nREADLN END.", {59}},
        // The text after the final period is never read.
        {"PROGRAM P(OUTPUT); BEGIN END. $$$ not read", {}},
        {"PROGRAM P(OUTPUT); BEGIN END.\n$$$ not read\n", {}},
        // The main program's data area: 5 header cells + 395 fit, + 396 do not.
        {"PROGRAM P(OUTPUT); VAR A: ARRAY [1..395] OF INTEGER; BEGIN END.", {}},
        {"PROGRAM P(OUTPUT); VAR A: ARRAY [1..396] OF INTEGER; BEGIN END.", {49}},
    };
    for (const Case &c : cases)
        Check(c.text, c.errors);
}

TEST_F(Faults, SizesBeyond32767CellsAreReported) {
    // Each is held at 32767 cells instead of wrapping to a negative size.
    Check("PROGRAM P(OUTPUT);\nTYPE T = ARRAY [1..20000] OF ARRAY [1..2] OF INTEGER;\n"
          "BEGIN END.",
          {49});
    EXPECT_EQ(Entry("T").Adr, 32767);
    EXPECT_EQ(Tables.ArrayTable[1].Size, 32767);
    Check("PROGRAM P(OUTPUT);\nTYPE T = ARRAY [-32767..32767] OF INTEGER;\nBEGIN END.", {49});
    EXPECT_EQ(Entry("T").Adr, 32767);
    // A record: the fields at 0 and 20000 sum to 40000.
    Check("PROGRAM P(OUTPUT);\nTYPE T = RECORD A, B: ARRAY [1..20000] OF INTEGER END;\n"
          "BEGIN END.",
          {49});
    EXPECT_EQ(Entry("B").Adr, 20000);
    EXPECT_EQ(Entry("T").Adr, 32767);
    EXPECT_EQ(Tables.BlockTable[3].Vsze, 32767);
    // A procedure's data area: 5 + 20000 + 20000 cells.
    Check("PROGRAM P(OUTPUT);\nPROCEDURE Q;\nVAR A, B: ARRAY [1..20000] OF INTEGER;\n"
          "BEGIN END;\nBEGIN END.",
          {49});
    EXPECT_EQ(Tables.BlockTable[3].Vsze, 32767);
    // Parameters: 5 + 20000 + 20000 cells.
    Check("PROGRAM P(OUTPUT);\nTYPE T = ARRAY [1..20000] OF INTEGER;\n"
          "PROCEDURE Q(A, B: T); BEGIN END;\nBEGIN END.",
          {49});
    EXPECT_EQ(Tables.BlockTable[3].PSze, 32767);
}

TEST_F(Faults, HeadingFileLimits) {
    // 20 files fit; the 21st is refused with error 6 and not entered.
    std::string files;
    for (int k = 1; k <= 21; ++k)
        files += ", F" + std::to_string(k) + (k % 5 == 0 ? "\n" : "");
    Check("PROGRAM P(OUTPUT" + files + "); BEGIN END.", {6});
    EXPECT_EQ(Tables.FileCount, 20);
    EXPECT_EQ(Tables.FileTable[20].str(), "F20");
    // A drive-prefixed name of more than ten characters does not fit the
    // FileTable: refused likewise; ten characters fit.
    Check("PROGRAM P(OUTPUT, B:ABCDEFGHI, C:ABCDEFGH); BEGIN END.", {6});
    EXPECT_EQ(Tables.FileCount, 1);
    EXPECT_EQ(Tables.FileTable[1].str(), "C:ABCDEFGH");
}

TEST_F(Faults, TooDeepNesting) {
    // Six procedures nested in the main program reach level 7; a seventh, or
    // a record type at level 7, stops the compilation.
    auto nested = [](int depth, const std::string &innermost) {
        std::string p = "PROGRAM P(OUTPUT);\n";
        for (int k = 1; k <= depth; ++k)
            p += "PROCEDURE P" + std::to_string(k) + ";\n";
        p += innermost;
        for (int k = 1; k <= depth; ++k)
            p += "BEGIN END;\n";
        return p + "BEGIN END.\n";
    };
    Check(nested(6, "VAR I: INTEGER;\n"), {});
    EXPECT_EQ(Entry("I").Lev, 7);
    EXPECT_TRUE(CompileText(nested(7, "")));
    EXPECT_NE(Output().find("COMPILER TABLE for LEVELS is too SMALL"), std::string::npos);
    EXPECT_TRUE(CompileText(nested(6, "TYPE R = RECORD A: INTEGER END;\n")));
    EXPECT_NE(Output().find("COMPILER TABLE for LEVELS is too SMALL"), std::string::npos);
    // A record type at level 6 puts its fields at level 7.
    Check(nested(5, "TYPE R = RECORD A: INTEGER END;\n"), {});
    EXPECT_EQ(Entry("A").Lev, 7);
}

TEST_F(Faults, CodeTableHoldsEightHundredInstructions) {
    // I := 1 is three instructions; 266 of them, n WRITELNs (one each) and
    // Halt make 798 + n + 1.
    auto program = [](int writelns) {
        std::string p = "PROGRAM P(OUTPUT); VAR I: INTEGER; BEGIN\n";
        for (int k = 1; k <= 266; ++k)
            p += k % 10 == 0 ? "I := 1;\n" : "I := 1; ";
        for (int k = 1; k <= writelns; ++k)
            p += "WRITELN; ";
        return p + "\nEND.\n";
    };
    Check(program(1), {});
    EXPECT_EQ(Tables.CodeTop, 800);
    EXPECT_EQ(Tables.CodeTable[799].op, static_cast<int8_t>(Opcode::Halt));
    EXPECT_TRUE(CompileText(program(2)));
    EXPECT_NE(Output().find("COMPILER TABLE for CODE is too SMALL"), std::string::npos);
    EXPECT_EQ(Tables.CodeTop, 800);
}

TEST_F(Faults, DuplicateCaseLabelKeepsTheFirst) {
    Check("PROGRAM P(OUTPUT); VAR I: INTEGER;\nBEGIN CASE I OF 1, 2: I := 1; 2: I := 2 END END.",
          {1});
    // 0 selector, 1 CaseSwitch, branch 1 at 2..5, branch 2 at 6..9, the
    // table at 10: (1, 2), (2, 2), (2, 6); at run time the first 2 wins.
    const Instruction *t = &Tables.CodeTable[10];
    EXPECT_EQ(Tables.CodeTable[1].y, 10);
    const int expected[] = {1, 2, 2, 2, 2, 6};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(t[k].y, expected[k]) << k;
    EXPECT_EQ(t[6].op, static_cast<int8_t>(Opcode::Jump));
}

} // namespace
