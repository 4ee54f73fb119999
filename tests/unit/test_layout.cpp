// The data layout the declarations leave in the tables: constants, types,
// array and record entries, data areas, parameters and routine entries.
#include <string>

#include "compiler_fixture.h"

namespace {

class Layout : public Compiling {};

TEST_F(Layout, GlobalVariables) {
    CompileClean("PROGRAM P(OUTPUT); VAR I: INTEGER; R: REAL; BEGIN END.");
    EXPECT_EQ(Ident("I"), 36); // the program's first identifier
    const BlockEntry &main = Tables.BlockTable[2];
    EXPECT_EQ(main.PSze, 5);
    EXPECT_EQ(main.Vsze, 7);
    EXPECT_EQ(main.Last, 37);
    EXPECT_EQ(main.LPar, 35); // no parameters: the owner's own index
    for (const char *name : {"I", "R"}) {
        EXPECT_EQ(Entry(name).Obj, ObjVariable);
        EXPECT_EQ(Entry(name).Lev, 1);
        EXPECT_TRUE(Entry(name).NRM);
    }
    EXPECT_EQ(Entry("I").Adr, 5);
    EXPECT_EQ(Entry("R").Adr, 6);
    EXPECT_EQ(Entry("R").Typ, TypeReal);
    EXPECT_EQ(Entry("R").Link, 36);
    EXPECT_EQ(Tables.IdentTable[35].Ref, 2);
    EXPECT_EQ(Tables.IdentTable[35].Adr, 0);
}

TEST_F(Layout, Constants) {
    CompileClean("PROGRAM P(OUTPUT);\n"
                 "CONST N = -5; X = -N; R = -2.5; C = 'A'; PI = 3.14159; PJ = 3.14159;\n"
                 "  T = TRUE; F = -T; M = 32767; Q = -M;\n"
                 "BEGIN END.");
    struct Expect {
        const char *name;
        TypeKind typ;
        int adr;
    } expected[] = {
        {"N", TypeInt, -5},    {"X", TypeInt, 5},
        {"R", TypeReal, 1}, // RealTable slot 1
        {"C", TypeChar, 65},   {"PI", TypeReal, 2},
        {"PJ", TypeReal, 2},                        // the same value shares the slot
        {"T", TypeBool, 1},    {"F", TypeBool, -1}, // a sign negates an ordinal without error
        {"M", TypeInt, 32767}, {"Q", TypeInt, -32767},
    };
    for (const Expect &e : expected) {
        const IdentEntry &c = Entry(e.name);
        EXPECT_EQ(c.Obj, ObjConstant) << e.name;
        EXPECT_EQ(c.Typ, e.typ) << e.name;
        EXPECT_EQ(c.Adr, e.adr) << e.name;
        EXPECT_EQ(c.Ref, 0) << e.name;
        EXPECT_FALSE(c.NRM) << e.name;
    }
    EXPECT_EQ(Tables.RealTop, 2);
    EXPECT_EQ(Tables.RealTable[1], -2.5);
    EXPECT_NEAR(Tables.RealTable[2], 3.14159, 1e-9);
}

TEST_F(Layout, FaultyConstantsKeepDefinedValues) {
    // 'AB' is no constant: S is declared with no type and value 0. After the
    // second A (error 1) its value goes into B, the entry at IdentTop.
    EXPECT_TRUE(CompileText("PROGRAM P(OUTPUT);\nCONST S = 'AB';\nA = 1; B = 2;\nA = 3;\n"
                            "BEGIN END."));
    EXPECT_EQ(RecordedErrors(), (std::vector<int>{50, 1}));
    EXPECT_EQ(Entry("S").Typ, TypeNone);
    EXPECT_EQ(Entry("S").Adr, 0);
    EXPECT_EQ(Entry("A").Adr, 1);
    EXPECT_EQ(Entry("B").Adr, 3);
    EXPECT_EQ(Tables.IdentTop, 38);
}

TEST_F(Layout, ArrayTypes) {
    CompileClean("PROGRAM P(OUTPUT);\n"
                 "TYPE A = ARRAY [1..10] OF INTEGER; L = ARRAY ['A'..'Z'] OF BOOLEAN;\n"
                 "  M = ARRAY [1..3, 0..4] OF REAL; B = ARRAY [FALSE..TRUE] OF M;\n"
                 "BEGIN END.");
    struct Expect {
        TypeKind xtyp, etyp;
        int eref, low, high, elsz, size;
    } expected[] = {
        {TypeInt, TypeInt, 0, 1, 10, 1, 10},
        {TypeChar, TypeBool, 0, 65, 90, 1, 26},
        // M: entry 3 for 1..3 whose elements are rows (entry 4) of 5 reals.
        {TypeInt, TypeArray, 4, 1, 3, 5, 15},
        {TypeInt, TypeReal, 0, 0, 4, 1, 5},
        {TypeBool, TypeArray, 3, 0, 1, 15, 30},
    };
    ASSERT_EQ(Tables.ArrayTop, 5);
    for (int i = 1; i <= 5; ++i) {
        const ArrayEntry &a = Tables.ArrayTable[static_cast<size_t>(i)];
        const Expect &e = expected[i - 1];
        EXPECT_EQ(a.Xtyp, e.xtyp) << i;
        EXPECT_EQ(a.Etyp, e.etyp) << i;
        EXPECT_EQ(a.Eref, e.eref) << i;
        EXPECT_EQ(a.Low, e.low) << i;
        EXPECT_EQ(a.High, e.high) << i;
        EXPECT_EQ(a.Elsz, e.elsz) << i;
        EXPECT_EQ(a.Size, e.size) << i;
    }
    EXPECT_EQ(Entry("A").Obj, ObjType);
    EXPECT_EQ(Entry("A").Adr, 10);
    EXPECT_EQ(Entry("M").Ref, 3);
    EXPECT_EQ(Entry("M").Adr, 15);
    EXPECT_EQ(Entry("B").Adr, 30);
}

TEST_F(Layout, ReversedAndMismatchedBounds) {
    EXPECT_TRUE(CompileText("PROGRAM P(OUTPUT);\nTYPE R = ARRAY [10..1] OF INTEGER;\n"
                            "Z = ARRAY [1..'Z'] OF INTEGER;\nBEGIN END."));
    EXPECT_EQ(RecordedErrors(), (std::vector<int>{27, 27}));
    // (1 - 10 + 1) * 1 cells.
    EXPECT_EQ(Tables.ArrayTable[1].Size, -8);
    EXPECT_EQ(Tables.ArrayTable[1].Low, 10);
    EXPECT_EQ(Tables.ArrayTable[2].Low, 1);
    EXPECT_EQ(Tables.ArrayTable[2].High, 1);
    EXPECT_EQ(Tables.ArrayTable[2].Size, 1);
}

TEST_F(Layout, RecordTypes) {
    CompileClean("PROGRAM P(OUTPUT);\n"
                 "TYPE R = RECORD A, B: INTEGER; C: ARRAY [1..4] OF CHAR END;\n"
                 "VAR X: R; Y: INTEGER;\n"
                 "BEGIN END.");
    // R 36, its fields A 37, B 38, C 39 in block 3, then X 40 and Y 41.
    EXPECT_EQ(Entry("R").Typ, TypeRecord);
    EXPECT_EQ(Entry("R").Ref, 3);
    EXPECT_EQ(Entry("R").Adr, 6);
    const BlockEntry &record = Tables.BlockTable[3];
    EXPECT_EQ(record.Last, Ident("C"));
    EXPECT_EQ(record.LPar, 0);
    EXPECT_EQ(record.PSze, 0);
    EXPECT_EQ(record.Vsze, 6);
    const int offsets[] = {0, 1, 2};
    const char *fields[] = {"A", "B", "C"};
    for (int k = 0; k < 3; ++k) {
        const IdentEntry &f = Entry(fields[k]);
        EXPECT_EQ(f.Obj, ObjVariable);
        EXPECT_EQ(f.Adr, offsets[k]);
        EXPECT_EQ(f.Lev, 2); // one more than where the type is written
        EXPECT_TRUE(f.NRM);
    }
    EXPECT_EQ(Entry("A").Link, 0);
    EXPECT_EQ(Entry("C").Typ, TypeArray);
    // The main block's chain skips the fields: Y, X, R.
    EXPECT_EQ(Tables.BlockTable[2].Last, Ident("Y"));
    EXPECT_EQ(Entry("Y").Link, Ident("X"));
    EXPECT_EQ(Entry("X").Link, Ident("R"));
    EXPECT_EQ(Entry("X").Adr, 5);
    EXPECT_EQ(Entry("Y").Adr, 11);
    EXPECT_EQ(Tables.BlockTable[2].Vsze, 12);
}

TEST_F(Layout, Parameters) {
    CompileClean("PROGRAM P(OUTPUT);\n"
                 "TYPE T = ARRAY [1..10] OF INTEGER;\n"
                 "PROCEDURE Q(A, B: INTEGER; VAR C: REAL); BEGIN END;\n"
                 "PROCEDURE S(V: T; VAR W: T; K: CHAR); BEGIN END;\n"
                 "FUNCTION F(X: REAL): REAL; BEGIN END;\n"
                 "BEGIN END.");
    const IdentEntry &q = Entry("Q");
    EXPECT_EQ(q.Obj, ObjProcedure);
    EXPECT_EQ(q.Typ, TypeNone);
    EXPECT_TRUE(q.NRM);
    EXPECT_EQ(q.Lev, 1);
    EXPECT_EQ(q.Ref, 3);
    EXPECT_EQ(Tables.BlockTable[3].LPar, Ident("C"));
    EXPECT_EQ(Tables.BlockTable[3].PSze, 8);
    EXPECT_EQ(Tables.BlockTable[3].Vsze, 8);
    const int adr[] = {5, 6, 7};
    const bool nrm[] = {true, true, false};
    const char *names[] = {"A", "B", "C"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Entry(names[k]).Adr, adr[k]);
        EXPECT_EQ(Entry(names[k]).NRM, nrm[k]);
        EXPECT_EQ(Entry(names[k]).Lev, 2);
    }
    // A value array takes its 10 cells, a VAR array one.
    EXPECT_EQ(Entry("V").Adr, 5);
    EXPECT_EQ(Entry("W").Adr, 15);
    EXPECT_EQ(Entry("W").Typ, TypeArray);
    EXPECT_EQ(Entry("W").Ref, 1);
    EXPECT_EQ(Entry("K").Adr, 16);
    EXPECT_EQ(Tables.BlockTable[Entry("S").Ref].PSze, 17);
    const IdentEntry &f = Entry("F");
    EXPECT_EQ(f.Obj, ObjFunction);
    EXPECT_EQ(f.Typ, TypeReal);
    EXPECT_EQ(Tables.BlockTable[f.Ref].PSze, 6);
    // Each empty body is one exit instruction, the routine's entry point.
    EXPECT_EQ(q.Adr, 0);
    EXPECT_EQ(Entry("S").Adr, 1);
    EXPECT_EQ(f.Adr, 2);
    EXPECT_EQ(Instructions(),
              (std::vector<std::string>{"ExitProcedure", "ExitProcedure", "ExitFunction", "Halt"}));
}

TEST_F(Layout, ParameterGroupWithoutTypeTakesThePreviousOne) {
    EXPECT_TRUE(CompileText("PROGRAM P(OUTPUT);\nTYPE T = ARRAY [1..4] OF CHAR;\n"
                            "PROCEDURE Q(A: T; B); BEGIN END;\nBEGIN END."));
    EXPECT_EQ(RecordedErrors(), std::vector<int>{5});
    EXPECT_EQ(Entry("B").Typ, TypeArray);
    EXPECT_EQ(Entry("B").Adr, 9);
    EXPECT_EQ(Tables.BlockTable[Entry("Q").Ref].PSze, 13);
}

TEST_F(Layout, NestedRoutines) {
    // Q (level 2) holds R (whose body is level 3); a routine's code follows
    // its nested routines' code: R's assignment at 0..2 and its exit at 3,
    // then Q's body, just its exit, at 4; the main program at 5.
    CompileClean("PROGRAM P(OUTPUT);\n"
                 "PROCEDURE Q; VAR A: INTEGER;\n"
                 "  PROCEDURE R; VAR B, C: INTEGER; BEGIN B := A END;\n"
                 "BEGIN END;\n"
                 "BEGIN Q END.");
    EXPECT_EQ(Entry("A").Lev, 2);
    EXPECT_EQ(Entry("B").Lev, 3);
    EXPECT_EQ(Entry("C").Adr, 6);
    EXPECT_EQ(Entry("R").Lev, 2);
    EXPECT_EQ(Entry("R").Adr, 0);
    EXPECT_EQ(Entry("Q").Adr, 4);
    EXPECT_EQ(Tables.IdentTable[35].Adr, 5);
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"LoadAddress 3,5", "LoadValue 2,5", "Store",
                                                        "ExitProcedure", "ExitProcedure",
                                                        "MarkStack 36", "Call 4", "Halt"}));
}

TEST_F(Layout, RedeclaredStandardNames) {
    // The program's own TRUE and INTEGER hide the standard ones.
    CompileClean("PROGRAM P(OUTPUT); VAR TRUE: INTEGER; INTEGER: REAL;\n"
                 "BEGIN TRUE := 1; INTEGER := TRUE END.");
    EXPECT_EQ(Instructions(), (std::vector<std::string>{"LoadAddress 1,5", "LoadConstant 1",
                                                        "Store", "LoadAddress 1,6", "LoadValue 1,5",
                                                        "IntToReal 0", "Store", "Halt"}));
}

} // namespace
