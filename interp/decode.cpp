// The decoder: the code table in the run loop's form (decode.h).
#include "interp/decode.h"

#include <algorithm>

#include "interp/machine.h"

namespace {

using D = DecodedOp;

DecodedInstruction Make(D op, int a = 0, int b = 0, int c = 0) {
    return DecodedInstruction{static_cast<uintptr_t>(op), a, static_cast<int16_t>(b),
                              static_cast<int16_t>(c)};
}

bool ValidLevel(int x) {
    return x >= 1 && x <= LevelMax;
}

bool InCode(int k) {
    return static_cast<unsigned>(k) <= CodeMax;
}

// The bits of the integer cell v (as Cell::SetInt stores them).
int CellBits(int v) {
    return static_cast<uint16_t>(v);
}

// display[1] is 0 in every process (start-up sets it, and Call writes only
// display[2..7]) unless an UpdateDisplay from level 0 can rewrite it; while it
// stays 0, level 1 addresses are absolute.
bool LevelOneFixed() {
    for (const Instruction &ins : Tables.CodeTable)
        if (ins.op == static_cast<int8_t>(Opcode::UpdateDisplay) && ins.x == 0) return false;
    return true;
}

// The decoded form of one instruction.
DecodedInstruction DecodeOne(const Instruction &ins, bool levelOne) {
    const InstructionInfo *info = FindInstruction(ins.op);
    if (!info) return Make(D::Nop);
    int x = ins.x, y = ins.y;
    // A jump-like operation: the resolved form when the target lies in the code.
    auto to = [&](D resolved) {
        return InCode(y) ? Make(resolved, y) : Make(PlainForm(info->Code), y, x);
    };
    switch (info->Code) {
        case Opcode::LoadAddress:
            if (!ValidLevel(x)) break;
            if (x == 1 && levelOne) return Make(D::PushInt, CellBits(y));
            return Make(D::LoadAddressAt, y, x);
        case Opcode::LoadValue:
            if (!ValidLevel(x)) break;
            if (x == 1 && levelOne && ValidAddress(y)) return Make(D::LoadGlobal, y);
            return Make(D::LoadValueAt, y, x);
        case Opcode::LoadIndirect:
            if (!ValidLevel(x)) break;
            return Make(D::LoadIndirectAt, y, x);
        case Opcode::LoadConstant: return Make(D::PushInt, CellBits(y));
        case Opcode::UpdateDisplay:
            // Levels x and x + 1: only display[y] := b, from the current frame.
            if (x >= 0 && y == x + 1 && y <= LevelMax) return Make(D::UpdateDisplayOne, y, x);
            break;
        case Opcode::Jump: return to(D::JumpTo);
        case Opcode::JumpIfFalse: return to(D::JumpIfFalseTo);
        case Opcode::ForUpInit: return to(D::ForUpInitTo);
        case Opcode::ForUpStep: return to(D::ForUpStepTo);
        case Opcode::ForDownInit: return to(D::ForDownInitTo);
        case Opcode::ForDownStep: return to(D::ForDownStepTo);
        case Opcode::MarkStack: {
            if (static_cast<unsigned>(y) > IdentMax) break;
            int ref = Tables.IdentTable[static_cast<size_t>(y)].Ref;
            if (static_cast<unsigned>(ref - 1) >= BlockMax) break;
            int n = Tables.BlockTable[static_cast<size_t>(ref)].Vsze;
            return Make(D::MarkFrame, std::max(n, FrameHeaderSize), y, n);
        }
        case Opcode::IndexUnit:
        case Opcode::IndexScaled: {
            if (static_cast<unsigned>(y - 1) >= ArrayMax) break;
            const ArrayEntry &e = Tables.ArrayTable[static_cast<size_t>(y)];
            int scale = info->Code == Opcode::IndexScaled ? e.Elsz : 1;
            return Make(D::IndexIn, scale, e.Low, e.High);
        }
        case Opcode::LoadReal:
            if (static_cast<unsigned>(y - 1) >= RealMax) break;
            return Make(D::PushReal, y);
        default: break;
    }
    return Make(PlainForm(info->Code), y, x);
}

// ---- Fusion -------------------------------------------------------------------

// The parts of a candidate fused operation at code index At, for the rows'
// guards.
struct FusedMatch {
    const DecodedProgram &Program;
    int At, Length;

    const DecodedInstruction &Part(int k) const {
        return Program.Plain[static_cast<size_t>(At + k)];
    }
    int A(int k) const { return Part(k).A; }
    // The first part pushes a data address (PushInt holds its bits).
    bool PushesAddress() const { return ValidAddress(static_cast<int16_t>(A(0))); }
    // The last part, a Call, enters the frame that the first, a MarkFrame,
    // marked with `cells` argument cells after the header (its y counts the
    // header and them), of a routine whose facts are usable and whose frame
    // holds at least the header.
    bool CallsMarked(int cells) const {
        const DecodedInstruction &mark = Part(0);
        return Program.Routines[static_cast<size_t>(mark.B)].Level != 0 &&
               mark.C >= FrameHeaderSize && A(Length - 1) == FrameHeaderSize - 1 + cells;
    }
};

using FusedGuard = bool (*)(const FusedMatch &);
constexpr FusedGuard FusedGuards[] = {
#define HALVIC_GUARD_ENTRY(name, length, guard, ...)                                               \
    []([[maybe_unused]] const FusedMatch &m) { return static_cast<bool>(guard); },
    HALVIC_FUSED(HALVIC_GUARD_ENTRY)
#undef HALVIC_GUARD_ENTRY
};

// The fused operation that starts at code index i: the first row whose parts
// follow there and whose guard holds; Nop when none does.
D FusedAt(const DecodedProgram &program, int i) {
    for (size_t r = 0; r < FusedRows.size(); ++r) {
        const FusedRow &row = FusedRows[r];
        if (i + row.Length - 1 > CodeMax) continue;
        bool parts = true;
        for (int k = 0; k < row.Length && parts; ++k)
            parts = OpOf(program.Plain[static_cast<size_t>(i + k)]) ==
                    row.Parts[static_cast<size_t>(k)];
        if (parts && FusedGuards[r](FusedMatch{program, i, row.Length})) return row.Op;
    }
    return D::Nop;
}

} // namespace

const char *DecodedName(DecodedOp op) {
    static const char *const names[] = {
#define HALVIC_NAME_ENTRY(name, ...) #name,
        HALVIC_OPERATIONS(HALVIC_NAME_ENTRY)
#undef HALVIC_NAME_ENTRY
    };
    return names[static_cast<size_t>(op)];
}

void DecodeProgram(DecodedProgram &program, bool fuse) {
    bool levelOne = LevelOneFixed();
    auto &plain = program.Plain;
    for (int k = 0; k <= CodeMax; ++k) {
        DecodedInstruction &d = plain[static_cast<size_t>(k)];
        d = DecodeOne(Tables.CodeTable[static_cast<size_t>(k)], levelOne);
        if (OpOf(d) == D::Call) d.C = static_cast<int16_t>(k + 1);
    }
    for (int id = 0; id <= IdentMax; ++id) {
        const IdentEntry &e = Tables.IdentTable[static_cast<size_t>(id)];
        bool usable = e.Lev >= 1 && e.Lev < LevelMax && InCode(e.Adr);
        program.Routines[static_cast<size_t>(id)] =
            usable ? RoutineFacts{e.Adr, e.Lev} : RoutineFacts{};
    }
    for (int k = DecodedEnd; k < DecodedSize; ++k)
        plain[static_cast<size_t>(k)] = Make(D::OffTheCode);
    program.Code = plain;
    if (!fuse) return;
    for (int k = 0; k <= CodeMax; ++k) {
        // The fused entry keeps the operands of its first part.
        D f = FusedAt(program, k);
        if (f != D::Nop) program.Code[static_cast<size_t>(k)].Handler = static_cast<uintptr_t>(f);
    }
}
