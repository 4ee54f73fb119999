// A small assembler for interpreter tests: places instructions and the table
// entries they refer to (routines, arrays, reals, strings) in fresh program
// tables, laid out as the compiler lays them out after start-up: IdentTable
// entry 35 is the main program, BlockTable entry 2 its block, and the main
// program's variables start at offset 5 of the frame at base 0, so global
// variable k (from 0) has the data address 5 + k.
#pragma once

#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>

#include "interp/interpret.h"
#include "interp/machine.h"
#include "platform/console.h"
#include "program/tables.h"
#include "tests/unit/printers.h"

namespace testasm {

constexpr int MainEntry = 35;
constexpr int MainBlock = 2;

// Data address of global variable k.
constexpr int Global(int k) {
    return FrameHeaderSize + k;
}

class Assembler {
  public:
    // Fresh tables for a main program with `globals` variable cells; the main
    // program's body starts at the first instruction emitted.
    explicit Assembler(int globals = 0) {
        ResetTables();
        ResetOptions();
        Tables.IdentTop = MainEntry;
        IdentEntry &m = Tables.IdentTable[MainEntry];
        m = IdentEntry{};
        m.name = MakeName10("");
        m.Obj = ObjProcedure;
        m.Ref = MainBlock;
        m.NRM = true;
        Tables.BlockTable[1].Last = MainEntry;
        Tables.BlockTable[1].LPar = 1;
        Tables.BlockTop = MainBlock;
        Tables.BlockTable[MainBlock].Vsze = static_cast<int16_t>(FrameHeaderSize + globals);
        Tables.BlockTable[MainBlock].PSze = FrameHeaderSize;
    }

    int Here() const { return Tables.CodeTop; }

    // One instruction. An operand that the operation does not read (by its
    // operand form in the instruction table) must be 0, so that a test cannot
    // rely on a field the machine ignores.
    int Emit(Opcode op, int x = 0, int y = 0) {
        const InstructionInfo *info = FindInstruction(static_cast<int>(op));
        const Instruction ins{static_cast<int8_t>(op), static_cast<int8_t>(x),
                              static_cast<int16_t>(y)};
        if (info == nullptr || (x != 0 && info->Form != OperandForm::XY) ||
            (y != 0 && info->Form == OperandForm::None))
            throw std::invalid_argument(
                "operands that the operation does not read: " + Disassemble(ins) +
                " x=" + std::to_string(x) + " y=" + std::to_string(y));
        return EmitUnchecked(ins);
    }
    int EmitY(Opcode op, int y) { return Emit(op, 0, y); }
    // One instruction in the disassembler's notation ("LoadValue 1,5",
    // "Jump 12", "Halt"): the operation's name, then as many operands as its
    // operand form has.
    int Emit(std::string_view text) {
        const size_t blank = text.find(' ');
        const std::string_view name = text.substr(0, blank);
        const std::string_view operands =
            blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
        const InstructionInfo *info = FindInstruction(name);
        if (info == nullptr) throw std::invalid_argument("no such operation: " + std::string(text));
        int x = 0, y = 0;
        bool read = false;
        switch (info->Form) {
            case OperandForm::None: read = operands.empty(); break;
            case OperandForm::Y: read = ReadNumber(operands, y); break;
            case OperandForm::XY: {
                const size_t comma = operands.find(',');
                read = comma != std::string_view::npos &&
                       ReadNumber(operands.substr(0, comma), x) &&
                       ReadNumber(operands.substr(comma + 1), y);
                break;
            }
        }
        if (!read)
            throw std::invalid_argument("operands do not match the operation: " +
                                        std::string(text));
        return Emit(info->Code, x, y);
    }
    // Raw fields, also an operation code outside the set or operands that the
    // operation does not read.
    int EmitRaw(int op, int x, int y) {
        return EmitUnchecked(
            Instruction{static_cast<int8_t>(op), static_cast<int8_t>(x), static_cast<int16_t>(y)});
    }
    void PatchY(int at, int y) { Tables.CodeTable[at].y = static_cast<int16_t>(y); }

    // Main program body starts at code index `at` (default: 0).
    void MainStartsAt(int at) { Tables.IdentTable[MainEntry].Adr = static_cast<int16_t>(at); }

    // A procedure (or function) declared at level `lev` with `params` parameter
    // cells and `locals` local cells; returns its IdentTable index. Its code
    // starts where Body() is called.
    int Routine(std::string_view name, int lev, int params = 0, int locals = 0,
                ObjKind obj = ObjProcedure) {
        int id = ++Tables.IdentTop;
        int blk = ++Tables.BlockTop;
        IdentEntry &e = Tables.IdentTable[id];
        e = IdentEntry{};
        e.name = MakeName10(std::string(name));
        e.Obj = obj;
        e.Typ = obj == ObjFunction ? TypeInt : TypeNone;
        e.Ref = static_cast<int16_t>(blk);
        e.NRM = true;
        e.Lev = static_cast<uint8_t>(lev);
        BlockEntry &be = Tables.BlockTable[blk];
        be.PSze = static_cast<int16_t>(FrameHeaderSize + params);
        be.Vsze = static_cast<int16_t>(FrameHeaderSize + params + locals);
        return id;
    }
    void Body(int routine) { Tables.IdentTable[routine].Adr = static_cast<int16_t>(Here()); }
    // MarkStack, the given parameter pushes (already emitted by the caller
    // between Mark and Call), Call.
    void Mark(int routine) { EmitY(Opcode::MarkStack, routine); }
    void CallR(int routine) {
        int psze = Tables.BlockTable[Tables.IdentTable[routine].Ref].PSze;
        EmitY(Opcode::Call, psze - 1);
    }
    void CallNoArgs(int routine) {
        Mark(routine);
        CallR(routine);
    }

    int Array(int low, int high, int elsz = 1) {
        int k = ++Tables.ArrayTop;
        ArrayEntry &a = Tables.ArrayTable[k];
        a = ArrayEntry{TypeInt,
                       TypeInt,
                       0,
                       static_cast<int16_t>(low),
                       static_cast<int16_t>(high),
                       static_cast<int16_t>(elsz),
                       static_cast<int16_t>((high - low + 1) * elsz)};
        return k;
    }
    int Real(double r) {
        int k = ++Tables.RealTop;
        Tables.RealTable[k] = r;
        return k;
    }
    int String(std::string_view text) {
        int k = Tables.StringTop;
        for (char c : text)
            Tables.StringTable[Tables.StringTop++] = c;
        return k;
    }

    // Common shapes.
    void PushInt(int v) { EmitY(Opcode::LoadConstant, v); }
    void PushAddr(int a) { Emit(Opcode::LoadAddress, 1, a); } // level 1: base 0
    void PushGlobal(int a) { Emit(Opcode::LoadValue, 1, a); }
    // global a := v
    void Assign(int a, int v) {
        PushAddr(a);
        PushInt(v);
        EmitY(Opcode::Store, 0);
    }
    void Halt() { Emit(Opcode::Halt); }

  private:
    static int EmitUnchecked(const Instruction &ins) {
        int at = Tables.CodeTop++;
        Tables.CodeTable[at] = ins;
        return at;
    }
    // A whole decimal integer, optionally negative.
    static bool ReadNumber(std::string_view text, int &value) {
        const char *end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value);
        return error == std::errc{} && stop == end && !text.empty();
    }
};

// Runs the tables with a fixed seed and the given console input; returns the
// console output. The machine state stays for inspection.
inline std::string RunCaptured(uint64_t seed = 1, const std::string &input = "") {
    std::string out;
    platform::ConUseStrings(input, &out);
    FixRandomSeed(seed);
    Interpret();
    platform::ConFlush();
    platform::ConUseStandardStreams();
    return out;
}

// The machine's cell a and process k after a run.
inline Cell &S(int a) {
    return Machine.DataStack[a];
}
inline ProcessEntry &Proc(int k) {
    return Machine.ProcessTable[k];
}
inline ProcessEntry &Main() {
    return Proc(0);
}

} // namespace testasm
