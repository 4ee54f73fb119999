// A small assembler for interpreter tests: places instructions and the table
// entries they refer to (routines, arrays, reals, strings) in fresh program
// tables, laid out as the compiler lays them out after start-up: IdentTable
// entry 35 is the main program, BlockTable entry 2 its block, and the main
// program's variables start at offset 5 of the frame at base 0, so global
// variable k (from 0) has the data address 5 + k.
#pragma once

#include <string>
#include <string_view>

#include "program/tables.h"
#include "interp/interpret.h"
#include "interp/machine.h"
#include "platform/console.h"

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

    int Emit(Opcode op, int x = 0, int y = 0) {
        int at = Tables.CodeTop++;
        Tables.CodeTable[at] =
            Instruction{static_cast<int8_t>(op), static_cast<int8_t>(x), static_cast<int16_t>(y)};
        return at;
    }
    int EmitY(Opcode op, int y) { return Emit(op, 0, y); }
    // Raw operation code, also outside 0..65.
    int EmitRaw(int op, int x, int y) {
        int at = Emit(Opcode::LoadAddress, x, y);
        Tables.CodeTable[at].op = static_cast<int8_t>(op);
        return at;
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
    void Halt() { EmitY(Opcode::Halt, 0); }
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
