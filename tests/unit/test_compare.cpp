// The comparison of two machine states that the two-mode tests and the fuzz
// targets decide on: empty exactly when the states are equal, and naming what
// differs.
#include <gtest/gtest.h>

#include "interp/compare.h"

namespace {

TEST(Compare, EqualStatesHaveNoDifferences) {
    // Both states are default-constructed, so this also requires that construction gives every
    // compared field the same value each time.
    MachineState a, b;
    EXPECT_EQ(DescribeDifferences(a, b, "fast", "reference"), "");
}

TEST(Compare, EveryKindOfFieldCounts) {
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas below cannot capture anything; each works only
        // on the state it is handed.
        void (*change)(MachineState &);
        const char *named; // a text the report must hold
    } cases[] = {
        {"a cell", [](MachineState &m) { m.DataStack[7].SetInt(3); }, "cell 7: 3"},
        {"a cell that differs above its integer bits",
         [](MachineState &m) { m.DataStack[9].Bits = 1ull << 40; }, "cell 9"},
        {"a process's display", [](MachineState &m) { m.ProcessTable[4].display[3] = 12; },
         "process 4 of fast"},
        {"the status", [](MachineState &m) { m.Status = RunStatus::Deadlock; }, "status: 8 / 0"},
        {"the wrapped step count", [](MachineState &m) { m.StepCount = -1; }, "StepCount"},
        {"a default width", [](MachineState &m) { m.DefaultWidths[2] = 5; }, "default widths"},
    };
    for (const Case &c : cases) {
        // A fresh pair for each case keeps one change from showing up in the next report. Only
        // fast is changed, so in "status: 8 / 0" the 8 is its value and the 0 the untouched
        // reference's.
        MachineState fast, reference;
        c.change(fast);
        const std::string report = DescribeDifferences(fast, reference, "fast", "reference");
        EXPECT_NE(report.find(c.named), std::string::npos) << c.what << ":\n" << report;
    }
}

TEST(Compare, ReportsTheFirstCellsAndTheirNumber) {
    MachineState fast, reference;
    // Ten cells, 100 to 109, each set to its own index.
    for (int a = 100; a < 110; ++a)
        fast.DataStack[static_cast<size_t>(a)].SetInt(a);
    // The limit of 3 lets cells 100, 101 and 102 be listed and stops before 103, yet the closing
    // total must still count all ten.
    const std::string report = DescribeDifferences(fast, reference, "fast", "reference", 3);
    EXPECT_NE(report.find("cell 102"), std::string::npos) << report;
    EXPECT_EQ(report.find("cell 103"), std::string::npos) << report;
    EXPECT_NE(report.find("10 cells differ in all"), std::string::npos) << report;
}

} // namespace
