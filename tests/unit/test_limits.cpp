// The bounds that keep any input from exhausting the host: the parser's
// nesting bound, the step budget that fuzz targets put on a run, and the
// stop request of a signal.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "compiler/parser.h"
#include "compiler_fixture.h"
#include "interp/interpret.h"
#include "interp/machine.h"
#include "platform/process.h"

namespace {

class Limits : public Compiling {};

std::string Repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s + (i % 10 == 9 ? "\n" : ""); // lines of at most 60 characters
    return r;
}

const std::string Head = "PROGRAM P(OUTPUT); VAR X: INTEGER; B: BOOLEAN;\nBEGIN\n";

// The main BEGIN opens no statement; inside it k nested BEGINs are k
// statements, and the empty statement in the innermost one is one more.
std::string NestedBegins(int k) {
    return Head + Repeat("BEGIN ", k) + "\n" + Repeat("END ", k) + "\nEND.\n";
}

// X := (((1))) with k parentheses: the assignment statement, k parenthesised
// factors and the factor 1.
std::string NestedParens(int k) {
    return Head + "X := " + Repeat("(", k) + "1" + Repeat(")", k) + "\nEND.\n";
}

// B := NOT NOT ... TRUE with k NOTs: the statement, k factors and TRUE.
std::string NestedNots(int k) {
    return Head + "B := " + Repeat("NOT ", k) + "TRUE\nEND.\n";
}

TEST_F(Limits, NestingUpToTheBoundCompiles) {
    CompileClean(NestedBegins(NestingMax - 1));
    CompileClean(NestedParens(NestingMax - 2));
    CompileClean(NestedNots(NestingMax - 2));
    EXPECT_EQ(Parser.Nesting, 0);
}

TEST_F(Limits, NestingBeyondTheBoundStopsLikeAFullTable) {
    for (const std::string &program : {NestedBegins(NestingMax), NestedParens(NestingMax - 1),
                                       NestedNots(NestingMax - 1), NestedParens(100000)}) {
        EXPECT_TRUE(CompileText(program));
        const std::string out = Output();
        EXPECT_NE(out.find("\nCOMPILER TABLE for NESTING is too SMALL\n"), std::string::npos);
        EXPECT_NE(out.find(" FATAL termination of Halvic"), std::string::npos);
        EXPECT_EQ(out.find("Press <ENTER>"), std::string::npos);
    }
    // A new compilation starts with no nesting left over from the stopped one.
    CompileClean(NestedParens(NestingMax - 2));
}

TEST_F(Limits, StepBudgetEndsAnEndlessRun) {
    // Each pass of the loop is 7 instructions: LoadAddress, LoadValue,
    // LoadConstant, IntAdd, Store, LoadConstant, JumpIfFalse.
    CompileClean("PROGRAM P(OUTPUT); VAR I: INTEGER;\n"
                 "BEGIN REPEAT I := I + 1 UNTIL FALSE END.\n");
    constexpr int Budget = 10000;
    LimitSteps(Budget);
    EXPECT_TRUE(Ends([] { Interpret(); }));
    LimitSteps(0);
    // The budget is counted at the keyboard polls, so the run ends within one
    // poll interval (4096 steps) after it is spent. I is the first variable (offset 5).
    const int passes = Machine.DataStack[5].Int();
    EXPECT_GE(passes, Budget / 7);
    EXPECT_LE(passes, (Budget + 4096) / 7);
}

TEST_F(Limits, WithoutABudgetARunGoesToItsEnd) {
    // 20000 passes of 7 instructions are far more than one poll interval.
    CompileClean("PROGRAM P(OUTPUT); VAR I: INTEGER;\n"
                 "BEGIN REPEAT I := I + 1 UNTIL I = 20000; WRITELN(I) END.\n");
    LimitSteps(0);
    EXPECT_FALSE(Ends([] { Interpret(); }));
    EXPECT_EQ(Machine.Status, RunStatus::Finished);
    EXPECT_NE(Output().find("     20000\n"), std::string::npos);
}

TEST_F(Limits, StopRequestEndsTheRunWithItsDataFileComplete) {
    // A stop signal's request, made before the run: the endless loop ends at
    // the first keyboard poll, and the end actions close F with its line.
    CompileClean("PROGRAM P(OUTPUT, F); VAR I: INTEGER;\n"
                 "BEGIN REWRITE(F); WRITELN(F, 'AB'); REPEAT I := I + 1 UNTIL FALSE END.\n");
    platform::RequestStop();
    LimitSteps(1000000); // should the request go unheeded
    EXPECT_TRUE(Ends([] { Interpret(); }));
    LimitSteps(0);
    // The first poll comes at step 4096; a pass of the loop is 7 steps.
    EXPECT_LT(Machine.DataStack[static_cast<size_t>(Entry("I").Adr)].Int(), 4096 / 7);
    std::ifstream f("F.DAT", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(text, "AB\n");
    // The request was served: the next run goes to its end.
    CompileClean("PROGRAM P(OUTPUT); BEGIN WRITELN('DONE') END.\n");
    EXPECT_FALSE(Ends([] { Interpret(); }));
}

} // namespace
