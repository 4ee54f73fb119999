// Whole programs through the whole system: mode R, and mode C followed by
// mode E, must print the same program output, and that output is what the
// program computes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/halvic.h"
#include "platform/console.h"
#include "platform/process.h"
#include "tests/unit/temp_folder.h"

namespace {

const std::string Prompt = "\nPress <ENTER> To Return To The Main Menu\n";

class EndToEnd : public ::testing::Test {
  protected:
    void TearDown() override { platform::ConUseStandardStreams(); }

    static void WriteFile(const std::string &name, const std::string &text) {
        std::ofstream f(name, std::ios::binary);
        f << text;
    }
    static std::string ReadFile(const std::string &name) {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    // One run of the system; its standard output.
    static std::string Run(std::vector<const char *> args, const std::string &input) {
        args.insert(args.begin(), "halvic");
        std::string out;
        platform::ConUseStrings(input, &out);
        try {
            RunHalvic(static_cast<int>(args.size()), args.data());
        } catch (const platform::ProcessEnd &e) {
            EXPECT_EQ(e.code, 0);
        }
        platform::ConUseStandardStreams();
        return out;
    }

    // The program's output in mode R (after the listing and the execution
    // heading) and in mode E after mode C; both must agree.
    std::string RunBothWays(const std::string &name, const std::string &program,
                            const std::string &input) {
        WriteFile(name + ".PAS", program);
        const std::string r = Run({name.c_str(), "-R"}, input);
        const std::string heading = " begin execution for : " + name;
        const size_t start = r.find(heading);
        EXPECT_NE(start, std::string::npos) << r;
        const size_t body = r.find("\n\n", start);
        std::string fromR = body == std::string::npos ? r : r.substr(body + 2);

        const std::string c = Run({name.c_str(), "-C"}, "");
        EXPECT_EQ(c.find(" ERROR MESSAGE(S)"), std::string::npos) << c;
        EXPECT_TRUE(std::filesystem::exists(name + ".OBJ"));
        const std::string fromE = Run({name.c_str(), "-E"}, input);
        EXPECT_EQ(fromR, fromE);
        return fromE;
    }

  private:
    TempWorkingFolder folder_;
};

// Every declaration, statement, standard function and standard procedure.
const char *const Everything = R"(PROGRAM ALL(INPUT, OUTPUT, NUMS);
{ Every declaration, statement and standard routine. }
CONST N = 5; LOW = -N; HALF = 0.5; STAR = '*'; YES = TRUE;
TYPE VECTOR = ARRAY [1..N] OF INTEGER;
  GRID = ARRAY [1..2, 1..3] OF INTEGER;
  POINT = RECORD X, Y: REAL; TAG: CHAR END;
  TALLY = ARRAY ['A'..'E'] OF INTEGER;
VAR V: VECTOR; G: GRID; P, Q: POINT; T: TALLY; F: TEXT;
  I, J, SUM, MUTEX: INTEGER; R: REAL; B: BOOLEAN; C: CHAR;

FUNCTION FACT(M: INTEGER): INTEGER;
BEGIN
  IF M <= 1 THEN FACT := 1 ELSE FACT := M * FACT(M - 1)
END;

FUNCTION NORM(A: POINT): REAL;
BEGIN NORM := SQRT(SQR(A.X) + SQR(A.Y)) END;

PROCEDURE FILL(VAR W: VECTOR; BASE: INTEGER);
  VAR L: INTEGER;
  PROCEDURE PUT(K: INTEGER);
  BEGIN W[K] := BASE * K; SUM := SUM + W[K] END;
BEGIN
  FOR L := 1 TO N DO PUT(L)
END;

PROCEDURE SHOW(W: VECTOR; PT: POINT);
  VAR L: INTEGER;
BEGIN
  FOR L := N DOWNTO 1 DO WRITE(W[L]:4);
  WRITELN(' ', PT.TAG, NORM(PT):6:2)
END;

PROCEDURE ADD(AMOUNT: INTEGER);
  VAR L: INTEGER;
BEGIN
  FOR L := 1 TO AMOUNT DO
  BEGIN WAIT(MUTEX); SUM := SUM + 1; SIGNAL(MUTEX) END
END;

BEGIN
  SUM := 0;
  FILL(V, 3);
  P.X := 3; P.Y := 4.0; P.TAG := STAR;
  Q := P;
  SHOW(V, Q);
  WRITELN('SUM ', SUM:1, ' FACT ', FACT(N):1);
  FOR I := 1 TO 2 DO
    FOR J := 1 TO 3 DO G[I, J] := I * 10 + J;
  WRITELN(G[2][3]:3, G[1, 2]:3);
  R := 7 / 2;
  WRITELN(R:5:2, -R:6:1, ABS(LOW):3, ABS(-2.5):5:1, 17 DIV 5:3, 17 MOD 5:2);
  B := NOT (1 > 2) AND (ODD(3) OR FALSE);
  WRITELN(B:6, YES:5, 'A' < 'B':5, 2.5 >= 3:6);
  WRITELN(ORD('A'):3, CHR(48 + 7), SUCC('A'), PRED(10):3, ROUND(2.5):2,
    TRUNC(-2.7):3);
  WRITELN(SIN(0):5:2, COS(0):5:2, EXP(0):5:2, LN(1):5:2, ARCTAN(1) * 4:8:4,
    SQR(HALF):6:3);
  I := RANDOM(0) + RANDOM(3) * 0;
  WRITELN(I:1);
  FOR C := 'A' TO 'E' DO T[C] := 0;
  FOR I := 1 TO 10 DO
    CASE I MOD 4 OF
      0: T['A'] := T['A'] + 1;
      1, 3: T['B'] := T['B'] + 1;
      2: BEGIN T['C'] := T['C'] + 1; T['D'] := T['D'] + I END
    END;
  FOR C := 'A' TO 'E' DO WRITE(C, T[C]:3, ' ');
  WRITELN;
  I := 0;
  REPEAT I := I + 3 UNTIL I > 10;
  J := 1;
  WHILE J < 100 DO J := J * 2;
  WRITELN(I:3, J:4);
  READ(I, R); READLN; READ(C);
  WRITELN(I * 2:3, R * 2:5:1, C, EOLN(INPUT):6);
  READLN;
  WRITELN(EOF(INPUT):5);
  REWRITE(NUMS);
  FOR I := 1 TO 3 DO WRITELN(NUMS, I * I:3);
  CLOSE(NUMS);
  RESET(NUMS);
  SUM := 0;
  WHILE NOT EOF(NUMS) DO
  BEGIN READ(NUMS, I); READLN(NUMS); SUM := SUM + I END;
  CLOSE(NUMS);
  WRITELN('FILE SUM ', SUM:1);
  SUM := 0; MUTEX := 1;
  COBEGIN ADD(50); ADD(60); ADD(70) COEND;
  WRITELN('PROCESS SUM ', SUM:1)
END.
)";

TEST_F(EndToEnd, EveryConstruct) {
    // Line by line:
    // V = 3 6 9 12 15 (BASE 3 times 1..5) shown backwards in width 4, then
    // the tag and the norm of (3, 4); SUM is 3 * 15; 5! = 120; G[i, j] =
    // 10i + j; 7 / 2 = 3.5; ABS(-5); 17 DIV 5 and 17 MOD 5; NOT FALSE AND
    // (TRUE OR FALSE); ORD('A') = 65, CHR(55) = '7', PRED(10), ROUND(2.5)
    // = 3 and TRUNC(-2.7) = -2; the reals 0, 1, 1, 0, pi and 0.25; RANDOM(0)
    // is 0; for I = 1..10 the remainders 1 2 3 0 1 2 3 0 1 2 count A 2, B 5,
    // C 3 and D gets 2 + 6 + 10; REPEAT stops at 12, WHILE at 128; the input
    // 7 and 2.5 doubled, then X with Y following (not at a line end), and
    // the end of the input; the file holds 1, 4 and 9; three processes add
    // 50 + 60 + 70 under the semaphore.
    const std::string expected = "  15  12   9   6   3 *  5.00\n"
                                 "SUM 45 FACT 120\n"
                                 " 23 12\n"
                                 " 3.50  -3.5  5  2.5  3 2\n"
                                 "  TRUE TRUE TRUE FALSE\n"
                                 " 657B  9 3 -2\n"
                                 " 0.00 1.00 1.00 0.00  3.1416 0.250\n"
                                 "0\n"
                                 "A  2 B  5 C  3 D 18 E  0 \n"
                                 " 12 128\n"
                                 " 14  5.0X FALSE\n"
                                 " TRUE\n"
                                 "FILE SUM 14\n"
                                 "PROCESS SUM 180\n" +
                                 Prompt;
    EXPECT_EQ(RunBothWays("ALL", Everything, "7 2.5\nXY\n"), expected);
    EXPECT_EQ(ReadFile("NUMS.DAT").find("  1"), 0u);
}

// Nested scopes with VAR parameters reached through several levels, block
// copies of value parameters and records, recursion, integer division of
// negative numbers, real arithmetic and CASE with negative labels.
const char *const Semantics = R"(PROGRAM DIFF2(OUTPUT);
TYPE ROW = ARRAY [0..3] OF INTEGER;
  MAT = ARRAY [1..3] OF ROW;
  REC = RECORD A: ROW; N: INTEGER; Z: REAL END;
VAR M: MAT; X, Y: REC; I, J, K: INTEGER; S: REAL;
PROCEDURE OUTER(VAR Q: REC; D: INTEGER);
  VAR T: INTEGER;
  PROCEDURE INNER(VAR U: INTEGER; E: INTEGER);
    PROCEDURE DEEP;
    BEGIN U := U + E; Q.N := Q.N + 1; T := T + 1 END;
  BEGIN IF E > 0 THEN BEGIN DEEP; INNER(U, E - 1) END END;
BEGIN
  T := 0;
  INNER(Q.A[D], D);
  WRITELN('T', T:2, ' N', Q.N:3, ' A', Q.A[D]:4)
END;
FUNCTION FIB(N: INTEGER): INTEGER;
BEGIN IF N < 2 THEN FIB := N ELSE FIB := FIB(N - 1) + FIB(N - 2) END;
PROCEDURE BUMP(R: ROW; VAR W: ROW);
  VAR L: INTEGER;
BEGIN FOR L := 0 TO 3 DO BEGIN R[L] := R[L] + 100; W[L] := R[L] END END;
FUNCTION MAXOF(R: ROW): INTEGER;
  VAR L, B: INTEGER;
BEGIN B := R[0]; FOR L := 1 TO 3 DO IF R[L] > B THEN B := R[L]; MAXOF := B END;
BEGIN
  FOR I := 1 TO 3 DO FOR J := 0 TO 3 DO M[I, J] := (I - 2) * 7 + J * J - 3;
  FOR I := 1 TO 3 DO
  BEGIN
    FOR J := 0 TO 3 DO WRITE(M[I][J]:4, M[I, J] DIV 3:4, M[I, J] MOD 3:3);
    WRITELN
  END;
  X.A := M[2]; X.N := 0; X.Z := -1.25;
  OUTER(X, 3);
  Y := X; Y.A[0] := 99;
  WRITELN(X.A[0]:4, Y.A[0]:4, X.N:3, Y.Z:7:3);
  BUMP(M[1], M[3]);
  WRITELN(M[1][0]:5, M[3][0]:5, MAXOF(M[3]):5, MAXOF(M[1]):5);
  WRITELN(FIB(15):6);
  S := 0; K := 0;
  REPEAT K := K + 1; S := S + 1 / K UNTIL S > 2.5;
  WRITELN(K:3, S:10:6, S > 2.5:6, -S < -2:6, TRUNC(S * 1000):6, ROUND(-S * 10):5);
  I := -7; J := 2;
  WRITELN(I DIV J:3, I MOD J:3, -I DIV J:3, ABS(I) * SQR(J):4, ODD(I):6);
  FOR I := 3 DOWNTO -2 DO
    CASE I OF
      3, -2: WRITE('A');
      2: WRITE('B');
      0, 1: BEGIN WRITE('C'); IF I = 0 THEN WRITE('D') ELSE WRITE('E') END;
      -1: WRITE(CHR(ORD('0') + 9))
    END;
  WRITELN;
  WRITELN(SQRT(2):12:8, EXP(1):12:8, LN(10):12:8,
    SIN(1):12:8, COS(1):12:8, ARCTAN(0.5):12:8)
END.
)";

TEST_F(EndToEnd, AgreesWithAnIndependentImplementation) {
    // The expected text is the output of the same program compiled by Free
    // Pascal in its 16-bit mode (fpc -Mtp), an independent implementation of
    // the sequential language.
    const std::string expected =
        " -10  -3 -1  -9  -3  0  -6  -2  0  -1   0 -1\n"
        "  -3  -1  0  -2   0 -2   1   0  1   6   2  0\n"
        "   4   1  1   5   1  2   8   2  2  13   4  1\n"
        "T 3 N  3 A  12\n"
        "  -3  99  3 -1.250\n"
        "  -10   90   99   -1\n"
        "   610\n"
        "  7  2.592857  TRUE  TRUE  2592  -26\n"
        " -3 -1  3  28  TRUE\n"
        "ABCECD9A\n"
        "  1.41421356  2.71828183  2.30258509  0.84147098  0.54030231  0.46364761\n" +
        Prompt;
    EXPECT_EQ(RunBothWays("DIFF2", Semantics, ""), expected);
}

TEST_F(EndToEnd, HeadingFileAboveSevenSurvivesTheObjectFile) {
    // The ninth heading file travels as 9 in x of FileControl and EOF (READ
    // needs INPUT in the heading even for a file).
    const char *program = "PROGRAM NINE(INPUT, OUTPUT, F1, F2, F3, F4, F5, F6, F7, F8, F9);\n"
                          "VAR I, S: INTEGER;\n"
                          "BEGIN REWRITE(F9); WRITELN(F9, 20); WRITELN(F9, 22); CLOSE(F9);\n"
                          "RESET(F9); S := 0;\n"
                          "WHILE NOT EOF(F9) DO BEGIN READ(F9, I); READLN(F9); S := S + I END;\n"
                          "CLOSE(F9); WRITELN(S:3) END.\n";
    EXPECT_EQ(RunBothWays("NINE", program, ""), " 42\n" + Prompt);
    // WRITELN(F9, 20) writes 20 in the default width of 10.
    EXPECT_EQ(ReadFile("F9.DAT").substr(0, 10), "        20");
}

TEST_F(EndToEnd, FaultyProgramStopsWithItsErrors) {
    // Mode R with errors: no execution heading, the summary and the prompt.
    WriteFile("BAD.PAS", "PROGRAM BAD(OUTPUT);\nBEGIN X := 1 END.\n");
    const std::string out = Run({"BAD", "-R"}, "");
    EXPECT_EQ(out.find(" begin execution"), std::string::npos);
    EXPECT_NE(out.find(" ERROR MESSAGE(S)\n 0  UNDEFINED IDENTIFIER\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("BAD.OBJ"));
}

} // namespace
