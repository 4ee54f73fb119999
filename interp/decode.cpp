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

// A jump-like operation: the resolved form when the target lies in the code.
DecodedInstruction Target(D resolved, D checked, int y) {
    return InCode(y) ? Make(resolved, y) : Make(checked, y);
}

DecodedInstruction DecodeOne(const Instruction &ins, bool levelOne) {
    int op = ins.op, x = ins.x, y = ins.y;
    if (op < 0 || op > static_cast<int>(Opcode::FileControl)) return Make(D::Nop);
    switch (static_cast<Opcode>(op)) {
        case Opcode::LoadAddress:
            if (!ValidLevel(x)) return Make(D::FailLevel);
            if (x == 1 && levelOne) return Make(D::PushInt, CellBits(y));
            return Make(D::LoadAddressAt, y, x);
        case Opcode::LoadValue:
            if (!ValidLevel(x)) return Make(D::FailLevel);
            if (x == 1 && levelOne && ValidAddress(y)) return Make(D::LoadGlobal, y);
            return Make(D::LoadValueAt, y, x);
        case Opcode::LoadIndirect:
            if (!ValidLevel(x)) return Make(D::FailLevel);
            return Make(D::LoadIndirectAt, y, x);
        case Opcode::LoadConstant: return Make(D::PushInt, CellBits(y));
        case Opcode::UpdateDisplay:
            // Levels x and x + 1: only display[y] := b, from the current frame.
            if (x >= 0 && y == x + 1 && y <= LevelMax) return Make(D::UpdateDisplayOne, y, x);
            return Make(D::UpdateDisplay, y, x);
        case Opcode::Jump: return Target(D::JumpTo, D::Jump, y);
        case Opcode::JumpIfFalse: return Target(D::JumpIfFalseTo, D::JumpIfFalse, y);
        case Opcode::ForUpInit: return Target(D::ForUpInitTo, D::ForUpInit, y);
        case Opcode::ForUpStep: return Target(D::ForUpStepTo, D::ForUpStep, y);
        case Opcode::ForDownInit: return Target(D::ForDownInitTo, D::ForDownInit, y);
        case Opcode::ForDownStep: return Target(D::ForDownStepTo, D::ForDownStep, y);
        case Opcode::MarkStack: {
            if (static_cast<unsigned>(y) > IdentMax) return Make(D::FailTableIndex);
            int ref = Tables.IdentTable[static_cast<size_t>(y)].Ref;
            if (static_cast<unsigned>(ref - 1) >= BlockMax) return Make(D::FailTableIndex);
            int n = Tables.BlockTable[static_cast<size_t>(ref)].Vsze;
            return Make(D::MarkFrame, std::max(n, FrameHeaderSize), y, n);
        }
        case Opcode::IndexUnit:
        case Opcode::IndexScaled: {
            if (static_cast<unsigned>(y - 1) >= ArrayMax) return Make(D::FailTableIndex);
            const ArrayEntry &e = Tables.ArrayTable[static_cast<size_t>(y)];
            int scale = op == static_cast<int>(Opcode::IndexScaled) ? e.Elsz : 1;
            return Make(D::IndexIn, scale, e.Low, e.High);
        }
        case Opcode::LoadReal:
            if (static_cast<unsigned>(y - 1) >= RealMax) return Make(D::FailTableIndex);
            return Make(D::PushReal, y);
#define HALVIC_KEEP(name)                                                                          \
    case Opcode::name: return Make(D::name, y, x);
            HALVIC_PLAIN_OPERATIONS(HALVIC_KEEP)
#undef HALVIC_KEEP
        case Opcode::CaseLabel: break;
    }
    return Make(D::Nop);
}

// ---- Fusion -------------------------------------------------------------------

// The kind of an operand push: 0 Const, 1 Global, 2 Local; -1 for other operations.
int OperandKind(D op) {
    switch (op) {
        case D::PushInt: return 0;
        case D::LoadGlobal: return 1;
        case D::LoadValueAt: return 2;
        default: return -1;
    }
}

// The fused operations of the operand families, by operation and kind (Nop
// where the family has none).
struct Family {
    D op;
    D withOperand[3];
    D withOperandJump[3]; // comparisons only, as the rest
    D jump;
    D globalConstJump;
    D localConstJump;
    D localConst; // LoadValueAt v; PushInt c; op (IntAdd, IntSubtract, IntMultiply)
};

#define HALVIC_ARITHMETIC_ROW(op, localConst)                                                      \
    {D::op,                                                                                        \
     {D::Const##op, D::Global##op, D::Local##op},                                                  \
     {D::Nop, D::Nop, D::Nop},                                                                     \
     D::Nop,                                                                                       \
     D::Nop,                                                                                       \
     D::Nop,                                                                                       \
     localConst},
#define HALVIC_REAL_ROW(op)                                                                        \
    {D::op, {D::Nop, D::Global##op, D::Nop}, {D::Nop, D::Nop, D::Nop}, D::Nop, D::Nop, D::Nop,     \
     D::Nop},
#define HALVIC_COMPARE_ROW(X, op, sym)                                                             \
    {D::op,                                                                                        \
     {D::Const##op, D::Global##op, D::Local##op},                                                  \
     {D::Const##op##Jump, D::Global##op##Jump, D::Local##op##Jump},                                \
     D::op##Jump,                                                                                  \
     D::GlobalConst##op##Jump,                                                                     \
     D::LocalConst##op##Jump,                                                                      \
     D::Nop},
const Family Families[] = {
    HALVIC_ARITHMETIC_ROW(IntAdd, D::LocalConstIntAdd)
        HALVIC_ARITHMETIC_ROW(IntSubtract, D::LocalConstIntSubtract)
            HALVIC_ARITHMETIC_ROW(IntMultiply, D::LocalConstIntMultiply)
                HALVIC_ARITHMETIC_ROW(IntDivide, D::Nop) HALVIC_ARITHMETIC_ROW(IntModulo, D::Nop)
                    HALVIC_COMPARISONS(HALVIC_COMPARE_ROW, unused) HALVIC_REAL_ROW(RealAdd)
                        HALVIC_REAL_ROW(RealSubtract) HALVIC_REAL_ROW(RealMultiply)
                            HALVIC_REAL_ROW(RealDivide)};
#undef HALVIC_ARITHMETIC_ROW
#undef HALVIC_REAL_ROW
#undef HALVIC_COMPARE_ROW

const Family *FamilyOf(D op) {
    for (const Family &f : Families)
        if (f.op == op) return &f;
    return nullptr;
}

// The fused operation that starts at code index i, or Nop when none does; p
// is the plain decoded code.
D FusedAt(const std::array<DecodedInstruction, DecodedSize> &p, int i) {
    auto op = [&](int k) { return k <= CodeMax ? OpOf(p[static_cast<size_t>(k)]) : D::Nop; };
    auto a = [&](int k) { return p[static_cast<size_t>(k)].A; };
    D o0 = op(i), o1 = op(i + 1), o2 = op(i + 2), o3 = op(i + 3), o4 = op(i + 4);
    bool constAddress = o0 == D::PushInt && ValidAddress(static_cast<int16_t>(a(i)));

    // Assignments to a global variable.
    if (constAddress && o1 == D::LoadGlobal && o4 == D::Store) {
        bool add = o3 == D::IntAdd, sub = o3 == D::IntSubtract;
        if (o2 == D::PushInt && add) return D::AssignAddConst;
        if (o2 == D::LoadGlobal && add) return D::AssignAddGlobal;
        if (o2 == D::PushInt && sub) return D::AssignSubtractConst;
        if (o2 == D::LoadGlobal && sub) return D::AssignSubtractGlobal;
    }
    if (constAddress && o1 == D::PushInt && o2 == D::Store) return D::AssignConst;

    // Array elements indexed by a global variable.
    if (o0 == D::PushInt && o1 == D::LoadGlobal && o2 == D::IndexIn)
        return o3 == D::Dereference ? D::PushIndexGlobalLoad : D::PushIndexGlobal;
    if (o0 == D::LoadGlobal && o1 == D::IndexIn)
        return o2 == D::Dereference ? D::IndexGlobalLoad : D::IndexGlobal;

    if (o0 == D::PushInt && o1 == D::Store) return D::StoreConst;
    if (o0 == D::LoadAddressAt && o1 == D::LoadValueAt && o2 == D::Store)
        return o3 == D::JumpTo ? D::AssignLocalJump : D::AssignLocal;
    // A real variable assigned an integer one: IntToReal 0 converts the top.
    if (constAddress && o1 == D::LoadGlobal && o2 == D::IntToReal && a(i + 2) == 0 &&
        o3 == D::Store)
        return D::AssignRealOfGlobal;

    // A variable compared with a constant, and the branch on it.
    if ((o0 == D::LoadGlobal || o0 == D::LoadValueAt) && o1 == D::PushInt &&
        o3 == D::JumpIfFalseTo) {
        if (const Family *f = FamilyOf(o2); f && f->jump != D::Nop)
            return o0 == D::LoadGlobal ? f->globalConstJump : f->localConstJump;
    }

    // A local variable and a constant in an integer operation.
    if (o0 == D::LoadValueAt && o1 == D::PushInt)
        if (const Family *f = FamilyOf(o2); f && f->localConst != D::Nop) return f->localConst;

    // An operand and an operation, then perhaps the branch on it.
    int kind = OperandKind(o0);
    if (kind >= 0) {
        if (const Family *f = FamilyOf(o1)) {
            if (o2 == D::JumpIfFalseTo && f->jump != D::Nop) return f->withOperandJump[kind];
            return f->withOperand[kind];
        }
    }
    if (const Family *f = FamilyOf(o0))
        if (o1 == D::JumpIfFalseTo && f->jump != D::Nop) return f->jump;
    if (o0 == D::PushInt && o1 == D::LoadGlobal) return D::PushIntGlobal;
    return D::Nop;
}

// A call of a routine with at most one argument cell that starts at code
// index i, or Nop: MarkFrame, the argument, and a Call whose frame is the
// one marked (its y counts the header and the argument) of a routine whose
// facts are usable and whose frame holds at least the header.
D MarkCallAt(const DecodedProgram &program, int i) {
    const auto &p = program.Plain;
    auto op = [&](int k) { return k <= CodeMax ? OpOf(p[static_cast<size_t>(k)]) : D::Nop; };
    const DecodedInstruction &m = p[static_cast<size_t>(i)];
    if (program.Routines[static_cast<size_t>(m.B)].Level == 0 || m.C < FrameHeaderSize)
        return D::Nop;
    D o1 = op(i + 1), o2 = op(i + 2), o3 = op(i + 3);
    D fused = D::Nop;
    int length = 0, cells = 1;
    if (o1 == D::Call) {
        fused = D::MarkCall, length = 2, cells = 0;
    } else if (o1 == D::LoadValueAt && o2 == D::PushInt &&
               (o3 == D::IntAdd || o3 == D::IntSubtract)) {
        fused = o3 == D::IntAdd ? D::MarkCallLocalConstIntAdd : D::MarkCallLocalConstIntSubtract;
        length = 5;
    } else if (o1 == D::PushInt || o1 == D::LoadGlobal || o1 == D::LoadValueAt) {
        fused = o1 == D::PushInt      ? D::MarkCallConst
                : o1 == D::LoadGlobal ? D::MarkCallGlobal
                                      : D::MarkCallLocal;
        length = 3;
    }
    int call = i + length - 1;
    if (fused == D::Nop || op(call) != D::Call ||
        p[static_cast<size_t>(call)].A != FrameHeaderSize - 1 + cells)
        return D::Nop;
    return fused;
}

} // namespace

int FusedLength(DecodedOp op) {
    switch (op) {
        case D::StoreConst:
        case D::IndexGlobal:
        case D::PushIntGlobal:
        case D::MarkCall: return 2;
        case D::MarkCallConst:
        case D::MarkCallGlobal:
        case D::MarkCallLocal: return 3;
        case D::MarkCallLocalConstIntAdd:
        case D::MarkCallLocalConstIntSubtract: return 5;
        case D::AssignConst:
        case D::IndexGlobalLoad:
        case D::PushIndexGlobal:
        case D::AssignLocal: return 3;
        case D::PushIndexGlobalLoad:
        case D::AssignRealOfGlobal:
        case D::AssignLocalJump: return 4;
        case D::AssignAddConst:
        case D::AssignAddGlobal:
        case D::AssignSubtractConst:
        case D::AssignSubtractGlobal: return 5;
        default: break;
    }
    if (op == D::Nop) return 1;
    for (const Family &f : Families) {
        for (int k = 0; k < 3; ++k) {
            if (op == f.withOperand[k]) return 2;
            if (op == f.withOperandJump[k]) return 3;
        }
        if (op == f.jump) return 2;
        if (op == f.globalConstJump || op == f.localConstJump) return 4;
        if (op == f.localConst && op != D::Nop) return 3;
    }
    return 1;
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
        D op = OpOf(plain[static_cast<size_t>(k)]);
        D f = op == D::Call        ? D::CallKnown
              : op == D::MarkFrame ? MarkCallAt(program, k)
                                   : FusedAt(plain, k);
        // The fused entry keeps the operands of its first part.
        if (f != D::Nop) program.Code[static_cast<size_t>(k)].Handler = static_cast<uintptr_t>(f);
    }
}
