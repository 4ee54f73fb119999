// The instruction set of the P-code machine, every operation once: its name,
// its code, the operands it reads (none, y, or x and y), its effect on the
// running process's stack top, and what it does. The Opcode enumeration, the
// compiler's dump, the disassembler and the run loop's plain operations all
// come from this one list.
//
// Notation: s[a] is cell a of the data stack; t, b, pc and display[] are the
// running process's top, base, program counter and display; pc already
// designates the next instruction. The binary operations pop once and combine
// s[t] (left) with s[t+1] (right) into s[t].
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Which operand fields an operation reads; the others may hold anything.
enum class OperandForm : uint8_t {
    None, // neither x nor y
    Y,    // y only
    XY,   // x and y
};

// X(name, code, operands, stack effect, meaning)
#define HALVIC_INSTRUCTIONS(X)                                                                     \
    X(LoadAddress, 0, XY, "+1", "push(display[x] + y)")                                            \
    X(LoadValue, 1, XY, "+1", "push(s[display[x] + y])")                                           \
    X(LoadIndirect, 2, XY, "+1", "push(s[s[display[x] + y]])")                                     \
    X(UpdateDisplay, 3, XY, "0", "display[x+1..y] := the static links, starting at b")             \
    X(ConcurrentBegin, 4, None, "0", "start creating processes (COBEGIN)")                         \
    X(ConcurrentEnd, 5, None, "0", "stop creating processes; main waits until all have ended")     \
    X(Wait, 6, None, "-1", "wait(s[pop])")                                                         \
    X(Signal, 7, None, "-1", "signal(s[pop])")                                                     \
    X(StandardFunction, 8, XY, "0|+1", "s[t] := function y (s[t]); EOF, EOLN of file x: push")     \
    X(AddOffset, 9, Y, "0", "s[t] := s[t] + y")                                                    \
    X(Jump, 10, Y, "0", "pc := y")                                                                 \
    X(JumpIfFalse, 11, Y, "-1", "if not pop then pc := y")                                         \
    X(CaseSwitch, 12, Y, "-1", "pc := the arm of pop in the case table at y")                      \
    X(CaseLabel, 13, Y, "0", "case table entry for label y; does nothing")                         \
    X(ForUpInit, 14, Y, "0|-3", "if s[t-1] <= s[t] then s[s[t-2]] := s[t-1] else t -= 3, pc := y") \
    X(ForUpStep, 15, Y, "0|-3", "if ++s[s[t-2]] <= s[t] then pc := y else t -= 3")                 \
    X(ForDownInit, 16, Y, "0|-3",                                                                  \
      "if s[t-1] >= s[t] then s[s[t-2]] := s[t-1] else t -= 3, pc := y")                           \
    X(ForDownStep, 17, Y, "0|-3", "if --s[s[t-2]] >= s[t] then pc := y else t -= 3")               \
    X(MarkStack, 18, Y, "+5", "push a frame header for routine y")                                 \
    X(Call, 19, Y, "frame", "enter the routine of the frame at f = t - y; b := f; pc := its Adr")  \
    X(IndexUnit, 20, Y, "-1", "s[t] := s[t] + (pop - Low of array y)")                             \
    X(IndexScaled, 21, Y, "-1", "s[t] := s[t] + (pop - Low of array y) * Elsz")                    \
    X(LoadBlock, 22, Y, "y-1", "replace the address on top by the y cells from it")                \
    X(CopyBlock, 23, Y, "-2", "copy y cells from s[t] to s[t-1]; pop 2")                           \
    X(LoadConstant, 24, Y, "+1", "push(y)")                                                        \
    X(LoadReal, 25, Y, "+1", "push(RealTable[y])")                                                 \
    X(IntToReal, 26, Y, "0", "s[t-y] := real(s[t-y])")                                             \
    X(Read, 27, Y, "-1", "read a value of type y into s[pop]")                                     \
    X(WriteString, 28, Y, "-1", "write pop characters of StringTable from y")                      \
    X(Write, 29, Y, "-1", "write(pop) as type y")                                                  \
    X(WriteWidth, 30, Y, "-2", "write(s[t-1] : s[t]) as type y; pop 2")                            \
    X(Halt, 31, None, "0", "end the program")                                                      \
    X(ExitProcedure, 32, None, "frame",                                                            \
      "t := b - 1; pc := s[b+1]; b := s[b+3] (pc 0: the process ends)")                            \
    X(ExitFunction, 33, None, "frame", "t := b; pc := s[b+1]; b := s[b+3]")                        \
    X(Dereference, 34, None, "0", "s[t] := s[s[t]]")                                               \
    X(Not, 35, None, "0", "s[t] := not s[t]")                                                      \
    X(Negate, 36, Y, "0", "s[t] := -s[t], as a real when y is TypeReal")                           \
    X(WriteRealFixed, 37, None, "-3", "write(s[t-2] : s[t-1] : s[t]); pop 3")                      \
    X(Store, 38, None, "-2", "s[s[t-1]] := s[t]; pop 2")                                           \
    X(RealEqual, 39, None, "-1", "s[t] := s[t] = s[t+1] (reals)")                                  \
    X(RealNotEqual, 40, None, "-1", "s[t] := s[t] <> s[t+1] (reals)")                              \
    X(RealLess, 41, None, "-1", "s[t] := s[t] < s[t+1] (reals)")                                   \
    X(RealLessEqual, 42, None, "-1", "s[t] := s[t] <= s[t+1] (reals)")                             \
    X(RealGreater, 43, None, "-1", "s[t] := s[t] > s[t+1] (reals)")                                \
    X(RealGreaterEqual, 44, None, "-1", "s[t] := s[t] >= s[t+1] (reals)")                          \
    X(IntEqual, 45, None, "-1", "s[t] := s[t] = s[t+1]")                                           \
    X(IntNotEqual, 46, None, "-1", "s[t] := s[t] <> s[t+1]")                                       \
    X(IntLess, 47, None, "-1", "s[t] := s[t] < s[t+1]")                                            \
    X(IntLessEqual, 48, None, "-1", "s[t] := s[t] <= s[t+1]")                                      \
    X(IntGreater, 49, None, "-1", "s[t] := s[t] > s[t+1]")                                         \
    X(IntGreaterEqual, 50, None, "-1", "s[t] := s[t] >= s[t+1]")                                   \
    X(Or, 51, None, "-1", "s[t] := s[t] or s[t+1]")                                                \
    X(IntAdd, 52, None, "-1", "s[t] := s[t] + s[t+1]")                                             \
    X(IntSubtract, 53, None, "-1", "s[t] := s[t] - s[t+1]")                                        \
    X(RealAdd, 54, None, "-1", "s[t] := s[t] + s[t+1] (reals)")                                    \
    X(RealSubtract, 55, None, "-1", "s[t] := s[t] - s[t+1] (reals)")                               \
    X(And, 56, None, "-1", "s[t] := s[t] and s[t+1]")                                              \
    X(IntMultiply, 57, None, "-1", "s[t] := s[t] * s[t+1]")                                        \
    X(IntDivide, 58, None, "-1", "s[t] := s[t] div s[t+1]")                                        \
    X(IntModulo, 59, None, "-1", "s[t] := s[t] mod s[t+1]")                                        \
    X(RealMultiply, 60, None, "-1", "s[t] := s[t] * s[t+1] (reals)")                               \
    X(RealDivide, 61, None, "-1", "s[t] := s[t] / s[t+1] (reals)")                                 \
    X(ReadLine, 62, None, "0", "skip the rest of the selected file's line")                        \
    X(WriteLine, 63, None, "0", "end the selected file's line")                                    \
    X(SelectFile, 64, Y, "0", "select file y for input and output (0 = console)")                  \
    X(FileControl, 65, XY, "0", "RESET (y = 7), REWRITE (8) or CLOSE (9) file x")

// The operation codes of the P-code machine.
enum class Opcode : int8_t {
#define HALVIC_OPCODE_ENTRY(name, code, form, effect, meaning) name = code,
    HALVIC_INSTRUCTIONS(HALVIC_OPCODE_ENTRY)
#undef HALVIC_OPCODE_ENTRY
};

struct InstructionInfo {
    Opcode Code;
    const char *Name;
    OperandForm Form;
    const char *Effect;  // change of t: "+1", "-2", "y-1"; "frame" for calls and returns
    const char *Meaning; // one line in the notation above
};

// The operations by code: InstructionSet[c].Code == c.
inline constexpr std::array InstructionSet = {
#define HALVIC_INFO_ENTRY(name, code, form, effect, meaning)                                       \
    InstructionInfo{Opcode::name, #name, OperandForm::form, effect, meaning},
    HALVIC_INSTRUCTIONS(HALVIC_INFO_ENTRY)
#undef HALVIC_INFO_ENTRY
};

constexpr int OpcodeCount = static_cast<int>(InstructionSet.size());

// The row of a code, or nullptr for a code outside the set.
constexpr const InstructionInfo *FindInstruction(int op) {
    return op >= 0 && op < OpcodeCount ? &InstructionSet[op] : nullptr;
}

// The row of an operation's name, or nullptr for a name outside the set.
constexpr const InstructionInfo *FindInstruction(std::string_view name) {
    for (const InstructionInfo &info : InstructionSet)
        if (name == info.Name) return &info;
    return nullptr;
}

// An operation's name ("?" for a code outside the set).
constexpr const char *OpcodeName(Opcode op) {
    const InstructionInfo *info = FindInstruction(static_cast<int>(op));
    return info ? info->Name : "?";
}

static_assert([] {
    for (int c = 0; c < OpcodeCount; ++c)
        if (static_cast<int>(InstructionSet[c].Code) != c) return false;
    return true;
}());

// One CodeTable entry: the operation's code and its two operand fields.
struct Instruction {
    int8_t op;
    int8_t x;
    int16_t y;

    bool operator==(const Instruction &) const = default;
};

// An instruction as text: its name and the operands it reads ("LoadValue 1,5",
// "Jump 12", "Halt"); a code outside the set as "op N".
std::string Disassemble(const Instruction &ins);
