// The classification of a process's next instruction (reduction.h).
#include "explore/reduction.h"

#include <algorithm>
#include <cassert>

#include "program/instructions.h"
#include "program/tables.h"

namespace {

struct Area {
    int lo, hi;   // the process's own cells
    bool foreign; // an address seen in another process's area
    bool own;     // every address seen lies in the own area

    // Records a data address the instruction reads or writes.
    void Touch(int a) {
        if (a >= lo && a <= hi) return;
        own = false;
        if (a > MainStorageMax && a <= StackSize) foreign = true;
    }
    // n cells from a.
    void TouchBlock(int a, int n) {
        if (n <= 0) return;
        if (n > StackSize) n = StackSize;
        Touch(a);
        Touch(a + n - 1);
    }
};

// How an instruction that touches only the stack top and the registers
// moves the top: one cell up or down, not at all, or otherwise (a frame
// header, a conversion below the top, a case table); None for the others.
enum class TopOnly { None, Push, Keep, Pop, Other };

TopOnly TopOnlyKind(Opcode op) {
    switch (op) {
        case Opcode::LoadAddress:
        case Opcode::LoadConstant:
        case Opcode::LoadReal: return TopOnly::Push;
        case Opcode::AddOffset:
        case Opcode::Jump:
        case Opcode::Not:
        case Opcode::Negate: return TopOnly::Keep;
        case Opcode::JumpIfFalse:
        case Opcode::IndexUnit:
        case Opcode::IndexScaled:
        case Opcode::RealEqual:
        case Opcode::RealNotEqual:
        case Opcode::RealLess:
        case Opcode::RealLessEqual:
        case Opcode::RealGreater:
        case Opcode::RealGreaterEqual:
        case Opcode::IntEqual:
        case Opcode::IntNotEqual:
        case Opcode::IntLess:
        case Opcode::IntLessEqual:
        case Opcode::IntGreater:
        case Opcode::IntGreaterEqual:
        case Opcode::Or:
        case Opcode::IntAdd:
        case Opcode::IntSubtract:
        case Opcode::RealAdd:
        case Opcode::RealSubtract:
        case Opcode::And:
        case Opcode::IntMultiply:
        case Opcode::IntDivide:
        case Opcode::IntModulo:
        case Opcode::RealMultiply:
        case Opcode::RealDivide: return TopOnly::Pop;
        case Opcode::CaseSwitch:
        case Opcode::CaseLabel:
        case Opcode::MarkStack:
        case Opcode::IntToReal: return TopOnly::Other;
        default: return TopOnly::None;
    }
}

} // namespace

AreaCheck CheckNextInstruction(const MachineState &m, int p) {
    const ProcessEntry &e = m.ProcessTable[static_cast<size_t>(p)];
    AreaCheck result;
    if (static_cast<unsigned>(e.pc) > CodeMax || static_cast<unsigned>(e.top - 2) > StackSize - 2)
        return result; // the fetch check stops the run: leave it to the run
    const Instruction &c = Tables.CodeTable[static_cast<size_t>(e.pc)];
    Area area{e.limit - ProcessArea + 1, e.limit, false, true};
    const int t = e.top;
    auto cell = [&](int a) { return m.DataStack[static_cast<size_t>(a)].Int(); };
    auto displayed = [&](int level) -> int {
        if (level < 1 || level > LevelMax) return -1;
        return e.display[static_cast<size_t>(level)];
    };
    auto checked = [&](int a) { // an address the instruction reads through
        if (!ValidAddress(a)) {
            area.own = false;
            return false;
        }
        area.Touch(a);
        return true;
    };
    // Only the stack top and the registers.
    if (TopOnlyKind(static_cast<Opcode>(c.op)) != TopOnly::None) {
        result.OwnOnly = true;
        return result;
    }
    switch (static_cast<Opcode>(c.op)) {
        case Opcode::LoadValue: {
            const int b = displayed(c.x);
            if (b < 0 || !checked(b + c.y)) return result;
            break;
        }
        case Opcode::LoadIndirect: {
            const int b = displayed(c.x);
            if (b < 0 || !checked(b + c.y) || !checked(cell(b + c.y))) return result;
            break;
        }
        case Opcode::StandardFunction:
            if (c.y == FnEof || c.y == FnEoln || c.y == FnRandom) return result;
            break;
        case Opcode::ForUpInit:
        case Opcode::ForUpStep:
        case Opcode::ForDownInit:
        case Opcode::ForDownStep:
            if (!checked(cell(t - 2))) return result;
            break;
        case Opcode::LoadBlock:
            if (!checked(cell(t))) return result;
            area.TouchBlock(cell(t), c.y);
            break;
        case Opcode::CopyBlock:
            if (!checked(cell(t)) || !checked(cell(t - 1))) return result;
            area.TouchBlock(cell(t), c.y);
            area.TouchBlock(cell(t - 1), c.y);
            break;
        case Opcode::Dereference:
            if (!checked(cell(t))) return result;
            break;
        case Opcode::Store:
            if (!checked(cell(t - 1))) return result;
            break;
        case Opcode::Call: // the frame it enters
            if (!checked(t - c.y) || !checked(t - c.y + FrameRoutine)) return result;
            break;
        case Opcode::ExitProcedure:
        case Opcode::ExitFunction:
            // The frame's header; the return address 0 ends the process.
            if (!ValidFrameBase(e.base) || !checked(e.base + FrameReturn) ||
                !checked(e.base + FrameDynamic) || cell(e.base + FrameReturn) == 0)
                return result;
            break;
        case Opcode::Wait:
        case Opcode::Signal:
        case Opcode::Read:
            checked(cell(t)); // for the foreign check
            return {false, area.foreign};
        default: return result; // input, output, files, processes, Halt, UpdateDisplay
    }
    result.OwnOnly = area.own;
    result.Foreign = area.foreign;
    return result;
}

WriteSet NextWrites(const MachineState &m, int p) {
    WriteSet w;
    const ProcessEntry &e = m.ProcessTable[static_cast<size_t>(p)];
    if (static_cast<unsigned>(e.pc) > CodeMax || !ValidAddress(e.top)) return w;
    const Instruction &c = Tables.CodeTable[static_cast<size_t>(e.pc)];
    const int t = e.top;
    auto cell = [&](int a) { return m.DataStack[static_cast<size_t>(a)].Int(); };
    // One cell addressed by the cell at a (the run stops at an invalid address).
    auto through = [&](int a) {
        if (!ValidAddress(a)) return false;
        if (ValidAddress(cell(a))) w.Add(cell(a), 1);
        return true;
    };
    switch (static_cast<Opcode>(c.op)) {
        case Opcode::ConcurrentBegin:
        case Opcode::ConcurrentEnd:
        case Opcode::SelectFile:
        case Opcode::FileControl: return w;
        case Opcode::Store:
        case Opcode::ForUpInit:
        case Opcode::ForUpStep:
        case Opcode::ForDownInit:
        case Opcode::ForDownStep:
            if (!through(static_cast<Opcode>(c.op) == Opcode::Store ? t - 1 : t - 2)) return w;
            break;
        case Opcode::Wait:
        case Opcode::Signal:
        case Opcode::Read:
            if (!through(t)) return w;
            break;
        case Opcode::CopyBlock:
            if (!ValidAddress(t - 1)) return w;
            if (ValidBlock(cell(t - 1), c.y)) w.Add(cell(t - 1), c.y);
            break;
        case Opcode::IntToReal:
            if (ValidAddress(t - c.y)) w.Add(t - c.y, 1);
            break;
        case Opcode::LoadBlock: w.Above = std::max(c.y - 1, 0); break;
        case Opcode::MarkStack: w.Above = FrameHeaderSize; break;
        case Opcode::Call: { // the frame's header and its locals up to the new top
            const int f = t - c.y;
            if (!ValidFrameBase(f)) return w;
            w.Add(f, FrameHeaderSize);
            w.Above = std::max(cell(f + FrameDynamic) + f - t, 0);
            break;
        }
        default: break; // the stack top, the frames pushed, the registers and the console
    }
    w.Known = true;
    return w;
}

int OwnStretch(const MachineState &m, int p, int most, int &first, int &last, StretchEnd *end,
               StretchReads *reads) {
    const ProcessEntry &e = m.ProcessTable[static_cast<size_t>(p)];
    const int lo = e.limit - ProcessArea + 1, hi = e.limit;
    int pc = e.pc, t = e.top, n = 0;
    first = StackSize + 1;
    last = -1;
    if (end) *end = StretchEnd{};
    if (reads) *reads = StretchReads{};
    // The values the stretch knows of the cells it reads as addresses: those
    // it wrote (from `Below` cells under the top it starts from up, and a
    // few further down: variables), and the machine's own under that top
    // until a store it cannot keep may have changed them. Each with the
    // machine's cell it came from (-1: none), so that the cells whose values
    // decide the stretch are known.
    constexpr int Unknown = INT32_MIN, Below = 8, Kept = 64;
    struct Value {
        int v = Unknown, from = -1;
    };
    const int start = t;
    most = std::min(most, Kept - Below - 2);
    std::array<Value, Kept> written;
    uint64_t wrote = 0; // bit k: written[k] holds cell start - Below + k
    std::array<std::pair<int, Value>, 4> variables;
    size_t variableCount = 0;
    bool machine = true;
    const auto value = [&](int a) -> Value {
        const int k = a - start + Below;
        if (k >= 0 && k < Kept && (wrote >> k & 1)) return written[static_cast<size_t>(k)];
        if (a > start || !machine || !ValidAddress(a)) return {};
        for (size_t i = 0; i < variableCount; ++i)
            if (variables[i].first == a) return variables[i].second;
        return {static_cast<int>(m.DataStack[static_cast<size_t>(a)].Int()), a};
    };
    // A value that decides what the stretch does (an address, a loop's
    // variable or limit): its cell is one the stretch depends on.
    const auto use = [&](Value x) {
        if (reads && x.from >= 0) reads->Use(x.from, m.DataStack[static_cast<size_t>(x.from)].Bits);
        return x.v;
    };
    const auto write = [&](int a, Value v) {
        const int k = a - start + Below;
        if (k >= 0 && k < Kept) {
            wrote |= uint64_t{1} << k;
            written[static_cast<size_t>(k)] = v;
            return;
        }
        if (a > start) return;
        for (size_t i = 0; i < variableCount; ++i)
            if (variables[i].first == a) {
                variables[i].second = v;
                return;
            }
        if (variableCount < variables.size())
            variables[variableCount++] = {a, v};
        else
            machine = false;
    };
    // An integer as a cell holds it.
    const auto cellValue = [](int v) { return static_cast<int>(Cell::FromInt(v).Int()); };
    // Where the stretch stops.
    const auto stop = [&] {
        if (end) {
            end->Pc = pc;
            end->Top = t;
        }
        return n;
    };
    // It stops at an instruction of another area: what that one reads or
    // writes is known when it is a load of a variable, or a store, a WAIT
    // or a SIGNAL through a known address, which `writes` (as
    // CheckNextInstruction and NextWrites find it).
    const auto stopsAt = [&](int a, bool writes) {
        if (!end || !ValidAddress(a) || !ValidAddress(t) || (writes && !ValidAddress(t - 1)))
            return stop();
        Area area{lo, hi, false, true};
        area.Touch(a);
        end->Known = true;
        end->Check.Foreign = area.foreign;
        end->Writes.Known = true;
        if (writes) end->Writes.Add(a, 1);
        return stop();
    };
    while (n < most && static_cast<unsigned>(pc) <= CodeMax &&
           static_cast<unsigned>(t - 2) <= StackSize - 2) {
        const Instruction &c = Tables.CodeTable[static_cast<size_t>(pc)];
        const Opcode op = static_cast<Opcode>(c.op);
        int pushes = 0, next = pc + 1, stored = -1;
        bool ends = false;
        if (op == Opcode::LoadValue) {
            if (c.x < 1 || c.x > LevelMax) return stop();
            const int a = e.display[static_cast<size_t>(c.x)] + c.y;
            if (a < lo || a > hi) return stopsAt(a, false);
            write(t + 1, {});
            pushes = 1;
        } else if (op == Opcode::Store) {
            const Value address = value(t - 1);
            if (address.v == Unknown) return stop();
            const int a = use(address);
            if (a < lo || a > hi) return stopsAt(a, true);
            write(a, value(t));
            stored = a;
            pushes = -2;
        } else if (op == Opcode::ForUpStep || op == Opcode::ForDownStep) {
            // The control variable through the address at t - 2, the limit
            // at the top: stepped and the loop run again, or the three taken off.
            const Value address = value(t - 2);
            if (address.v == Unknown) return stop();
            const int a = use(address);
            if (a < lo || a > hi) return stop();
            const Value now = value(a), limitValue = value(t);
            if (now.v == Unknown || limitValue.v == Unknown) return stop();
            const int v = use(now), limit = use(limitValue);
            const bool up = op == Opcode::ForUpStep;
            const int stepped = up ? v + 1 : v - 1;
            if (up ? stepped <= limit : stepped >= limit) {
                write(a, {cellValue(stepped), now.from});
                next = c.y;
            } else {
                pushes = -3;
            }
            stored = a;
        } else if (op == Opcode::Wait || op == Opcode::Signal) {
            // Through a known address: the semaphore alone is written (p's
            // entry changes when a WAIT blocks; a SIGNAL that wakes a
            // process asks whom first).
            const Value address = value(t);
            if (address.v == Unknown) return stop();
            if (end) end->MayChoose = op == Opcode::Signal;
            return stopsAt(use(address), true);
        } else if (op == Opcode::ExitProcedure) {
            // The process's end, where its frame's return address is 0
            // and its header lies in its area: no cell written. Not the
            // last one's, after which the main program runs on.
            const int f = e.base;
            if (!end || m.ProcessCount < 2 || !ValidFrameBase(f) || f + FrameReturn < lo ||
                f + FrameDynamic > hi)
                return stop();
            const Value r = value(f + FrameReturn);
            if (r.v == Unknown || use(r) != 0 || !ValidAddress(t)) return stop();
            end->Known = end->MayChoose = true;
            end->Writes.Known = true;
            return stop();
        } else {
            switch (TopOnlyKind(op)) {
                case TopOnly::Push: {
                    Value v;
                    if (op == Opcode::LoadConstant) v.v = cellValue(c.y);
                    if (op == Opcode::LoadAddress && c.x >= 1 && c.x <= LevelMax)
                        v.v = cellValue(e.display[static_cast<size_t>(c.x)] + c.y);
                    write(t + 1, v);
                    pushes = 1;
                    break;
                }
                case TopOnly::Keep:
                    if (op == Opcode::Jump) {
                        next = c.y;
                    } else if (op == Opcode::AddOffset) {
                        const Value v = value(t);
                        write(t, v.v == Unknown ? Value{} : Value{cellValue(v.v + c.y), v.from});
                    } else {
                        write(t, {});
                    }
                    break;
                case TopOnly::Pop:
                    pushes = -1;
                    ends = op == Opcode::JumpIfFalse;
                    if (!ends) write(t - 1, {});
                    break;
                default: return stop();
            }
        }
        // As NextWrites: the cells from the top less 3 to one above it, and
        // the one a store writes.
        first = std::min(first, t - 3);
        last = std::max(last, t + 1);
        if (stored >= 0) {
            first = std::min(first, stored);
            last = std::max(last, stored);
        }
        t += pushes;
        pc = next;
        ++n;
        if (ends) {
            pc = -1; // where the jump goes is not known
            break;
        }
    }
    return stop();
}

void StretchReads::Use(int cell, uint64_t bits) {
    for (size_t i = 0; i < Count; ++i)
        if (Cells[i].first == cell) return;
    if (Count == Cells.size()) {
        Overflow = true;
        return;
    }
    Cells[Count++] = {cell, bits};
}

int StretchMemo::Find(const MachineState &m, int p, int most, int &first, int &last,
                      StretchEnd &end) {
    const ProcessEntry &e = m.ProcessTable[static_cast<size_t>(p)];
    most = std::clamp(most, 0, 64); // within its 7 bits of the key (OwnStretch takes fewer)
    const auto u = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
    const auto &d = e.display;
    static_assert(LevelMax == 7);
    const uint64_t alone = m.ProcessCount < 2; // whether p is the last process
    const Key key{static_cast<uint64_t>(p) | static_cast<uint64_t>(most) << 4 | alone << 11 |
                      u(e.pc) << 16 | u(e.top) << 32 | u(e.limit) << 48,
                  u(d[1]) | u(d[2]) << 16 | u(d[3]) << 32 | u(d[4]) << 48,
                  u(d[5]) | u(d[6]) << 16 | u(d[7]) << 32 | u(e.base) << 48};
    const uint64_t h = (key[0] ^ key[1] * 0xff51afd7ed558ccdULL ^ key[2]) * 0x9e3779b97f4a7c15ULL;
    std::vector<Plan> &bucket = buckets_[static_cast<size_t>(h >> 56) % buckets_.size()];
    for (const Plan &plan : bucket) {
        if (plan.For[0] != key[0] || plan.For[1] != key[1] || plan.For[2] != key[2]) continue;
        bool same = true;
        for (size_t i = 0; i < plan.Reads.Count && same; ++i)
            same = m.DataStack[static_cast<size_t>(plan.Reads.Cells[i].first)].Bits ==
                   plan.Reads.Cells[i].second;
        if (!same) continue;
        ++kept_;
        first = plan.First;
        last = plan.Last;
        end = plan.End;
#ifndef NDEBUG
        int f = 0, l = 0;
        StretchEnd fresh;
        assert(OwnStretch(m, p, most, f, l, &fresh) == plan.Stretch);
        assert(f == first && l == last && fresh == end);
#endif
        return plan.Stretch;
    }
    Plan plan;
    plan.For = key;
    plan.Stretch = OwnStretch(m, p, most, plan.First, plan.Last, &plan.End, &plan.Reads);
    first = plan.First;
    last = plan.Last;
    end = plan.End;
    if (!plan.Reads.Overflow) {
        if (bucket.size() < BucketPlans)
            bucket.push_back(plan);
        else
            bucket[next_++ % BucketPlans] = plan; // one of the older ones gives way
    }
    return plan.Stretch;
}

bool ProgramHas(Opcode op, int y) {
    // The whole table: a program read from an object file has no code top.
    for (int i = 0; i <= CodeMax; ++i) {
        const Instruction &c = Tables.CodeTable[static_cast<size_t>(i)];
        if (c.op == static_cast<int8_t>(op) && (y < 0 || c.y == y)) return true;
    }
    return false;
}
