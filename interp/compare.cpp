// The differences between two machine states as text (compare.h).
#include "interp/compare.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

// Adds nothing when the values agree, so the length of out tells the caller whether a line was
// written. Values go through std::to_string, which is why Status is cast to int first.
template <class T> void Field(std::string &out, const char *field, const T &a, const T &b) {
    if (a != b)
        out += std::string(field) + ": " + std::to_string(a) + " / " + std::to_string(b) + "\n";
}

std::string EntryText(const ProcessEntry &p) {
    char text[160];
    int n =
        std::snprintf(text, sizeof text, "pc %d top %d base %d limit %d suspend %d %s display",
                      p.pc, p.top, p.base, p.limit, p.suspend, p.active ? "active" : "inactive");
    // Each value is appended at offset n. Levels count from 1, so display[0] is not shown.
    for (int level = 1; level <= LevelMax; ++level)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " %d",
                           p.display[static_cast<size_t>(level)]);
    return text;
}

// The raw bits stand beside the integer because two cells can differ while they read as the same
// integer.
std::string CellText(const Cell &c) {
    char text[64];
    std::snprintf(text, sizeof text, "%d (bits %016" PRIx64 ")", c.Int(), c.Bits);
    return text;
}

// The code table's instructions from index `from` to `to` (both clipped to
// the table), one a line: the index right-aligned in 5, '>' on the line of
// index `mark`, and the instruction.
std::string DisassembleCode(int from, int to, int mark) {
    std::string text;
    // With pc 3 the caller asks for -5 to 6 and gets 0 to 6; a range wholly outside the table
    // gives an empty text.
    for (int i = std::max(from, 0); i <= std::min(to, CodeMax); ++i) {
        char index[16];
        std::snprintf(index, sizeof index, "%5d %c ", i, i == mark ? '>' : ' ');
        // The instructions come from the global Tables as it stands now, not from either state;
        // when RunBothModes calls, that is what the reference run left.
        text += index + Disassemble(Tables.CodeTable[static_cast<size_t>(i)]) + "\n";
    }
    return text;
}

} // namespace

std::string DescribeDifferences(const MachineState &a, const MachineState &b, const char *nameA,
                                const char *nameB, int cells) {
    if (a == b) return "";
    std::string out = std::string(nameA) + " / " + nameB + ":\n";
    // Length of the heading alone, compared at the end to see whether any difference was named.
    const size_t heading = out.size();
    Field(out, "status", static_cast<int>(a.Status), static_cast<int>(b.Status));
    Field(out, "StepCount", a.StepCount, b.StepCount);
    Field(out, "steps", a.Steps, b.Steps);
    Field(out, "scheduling decisions", a.Decisions, b.Decisions);
    Field(out, "CurrentProcess", a.CurrentProcess, b.CurrentProcess);
    Field(out, "ProcessCount", a.ProcessCount, b.ProcessCount);
    Field(out, "CreatingProcesses", a.CreatingProcesses, b.CreatingProcesses);
    Field(out, "TimeSlice", a.TimeSlice, b.TimeSlice);
    Field(out, "OutputColumn", a.OutputColumn, b.OutputColumn);
    Field(out, "SelectedFile", a.SelectedFile, b.SelectedFile);
    if (a.DefaultWidths != b.DefaultWidths) out += "default widths differ\n";
    for (int k = 0; k <= ProcessMax; ++k) {
        const ProcessEntry &p = a.ProcessTable[static_cast<size_t>(k)];
        const ProcessEntry &q = b.ProcessTable[static_cast<size_t>(k)];
        if (p == q) continue;
        const std::string process = "process " + std::to_string(k) + " of ";
        out += process + nameA + ": " + EntryText(p) + "\n";
        out += process + nameB + ": " + EntryText(q) + "\n";
    }
    int differing = 0;
    for (int c = 0; c <= StackSize; ++c) {
        const Cell &x = a.DataStack[static_cast<size_t>(c)],
                   &y = b.DataStack[static_cast<size_t>(c)];
        if (x == y) continue;
        // Counts every differing cell but prints only the first `cells`: with 5 allowed and 8
        // differing, five lines appear and then the total of 8; with exactly 5, no total.
        if (differing++ < cells)
            out += "cell " + std::to_string(c) + ": " + CellText(x) + " / " + CellText(y) + "\n";
    }
    if (differing > cells) out += std::to_string(differing) + " cells differ in all\n";
    // The states are unequal, yet no field compared above showed it.
    if (out.size() == heading) out += "other registers differ\n";
    for (const auto &[name, m] : {std::pair{nameA, &a}, std::pair{nameB, &b}}) {
        // A CurrentProcess outside the table falls back to process 0, which keeps the index valid;
        // the heading then names process 0.
        int current =
            m->CurrentProcess >= 0 && m->CurrentProcess <= ProcessMax ? m->CurrentProcess : 0;
        int pc = m->ProcessTable[static_cast<size_t>(current)].pc;
        // For pc 100 this lists 92 to 103 with 100 marked. The pc is passed unchecked, as
        // DisassembleCode does the clipping.
        out += std::string("code of ") + name + " around pc " + std::to_string(pc) +
               " of process " + std::to_string(current) + ":\n" +
               DisassembleCode(pc - 8, pc + 3, pc);
    }
    return out;
}
