// The interpreter: start-up, the one run loop (scheduling, keyboard poll,
// fetch, process creation, dispatch) and the end of a run.
//
// The current process's registers (pc, top, base, limit) live in locals of
// Run(); they are written back to its ProcessTable entry (SAVE) before
// anything out of line that reads the table (scheduler, displays, input and
// output, keyboard poll) and at the end, and read again (LOAD) after a process
// switch or a handler call. Every address or index taken from a cell or from
// the code is checked against the stack or table it indexes; a failed check
// stops the run with its own status.
#include "interp/interpret.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "interp/io.h"
#include "interp/machine.h"
#include "interp/postmortem.h"
#include "interp/trace.h"
#include "platform/console.h"
#include "platform/process.h"
#include "semdisplay/semdisplay.h"

namespace {

// Steps between two keyboard polls.
constexpr int PollInterval = 4096;

void StartUp() {
    ResetMachine();
    SeedRandomForRun();
    if (Options.OptTrace)
        SetUpTrace();
    else if (Options.OptGraphics)
        OpenSemaphoreDisplay();

    // The main program's frame header at base 0.
    auto &s = Machine.DataStack;
    int mainEntry = Tables.BlockTable[1].Last;
    s[FrameReturn].SetInt(0);
    s[FrameStatic].SetInt(0);
    s[FrameDynamic].SetInt(-1);
    s[FrameRoutine].SetInt(mainEntry);
    bool entryOk = static_cast<unsigned>(mainEntry) <= IdentMax;

    ProcessEntry &p0 = Machine.ProcessTable[0];
    p0.pc = entryOk ? Tables.IdentTable[mainEntry].Adr : 0;
    p0.top = Wrap16(Tables.BlockTable[2].Vsze - 1);
    p0.base = 0;
    p0.display[1] = 0;
    p0.limit = MainLimit;
    p0.suspend = 0;
    p0.active = true;
    for (int i = 1; i <= ProcessMax; ++i) {
        ProcessEntry &p = Machine.ProcessTable[i];
        p.active = false;
        p.display[1] = 0;
        p.pc = 0;
        p.suspend = 0;
        p.base = static_cast<int16_t>(Machine.ProcessTable[i - 1].limit + 1);
        p.limit = static_cast<int16_t>(p.base + ProcessArea - 1);
        p.top = static_cast<int16_t>(p.base - 1);
    }
    // The rest of the registers start as the reset left them.

    if (entryOk)
        std::copy_n("main", 4, Tables.IdentTable[mainEntry].name.begin());
    else
        Machine.Status = RunStatus::BadTableIndex;
}

// A real result that Real6 cannot hold (also infinities and NaN).
inline bool RealOutOfRange(double r) {
    return !(std::fabs(r) <= Real6Max);
}

// The arm of a case table at code index k for selector v.
RunStatus CaseTarget(int k, int v, int &target) {
    const auto &code = Tables.CodeTable;
    for (;; k += 2) {
        if (static_cast<unsigned>(k) > CodeMax) return RunStatus::BadCodeIndex;
        if (code[k].op != static_cast<int8_t>(Opcode::CaseLabel)) return RunStatus::UndefinedCase;
        if (code[k].y == v) {
            if (k + 1 > CodeMax) return RunStatus::BadCodeIndex;
            target = code[k + 1].y;
            return RunStatus::Running;
        }
    }
}

// RANDOM(n): uniform in 0..n; RANDOM(-1) is 0; below -1 there is no range.
bool RandomUpTo(int n, int &result) {
    if (n < -1) return false;
    result = n < 0 ? 0 : RandomBelow(n + 1);
    return true;
}

// ROUND and TRUNC: the integer r if it lies in the integer range.
bool RealToInt(double r, int &result) {
    if (!(r >= -32768.0 && r <= 32767.0)) return false;
    result = static_cast<int>(r);
    return true;
}

void Run() {
    auto &table = Machine.ProcessTable;
    Cell *const s = Machine.DataStack.data();
    const Instruction *const code = Tables.CodeTable.data();

    int cur = Machine.CurrentProcess;
    ProcessEntry *P = &table[cur];
    int pc = P->pc, t = P->top, b = P->base, limit = P->limit;
    uint16_t steps = static_cast<uint16_t>(Machine.StepCount);
    int poll = PollInterval;
    Instruction ins{};

#define SAVE() (P->pc = Wrap16(pc), P->top = Wrap16(t), P->base = Wrap16(b))
#define LOAD() (pc = P->pc, t = P->top, b = P->base, limit = P->limit)
#define SWITCH_TO(k)                                                                               \
    do {                                                                                           \
        SAVE();                                                                                    \
        cur = (k);                                                                                 \
        Machine.CurrentProcess = cur;                                                              \
        P = &table[cur];                                                                           \
        LOAD();                                                                                    \
    } while (0)
#define FAIL(status)                                                                               \
    do {                                                                                           \
        Machine.Status = RunStatus::status;                                                        \
        goto stop;                                                                                 \
    } while (0)
// Calls an input/output handler with the registers in the table.
#define CALL_OUT(call)                                                                             \
    do {                                                                                           \
        SAVE();                                                                                    \
        Machine.CurrentInstruction = ins;                                                          \
        call;                                                                                      \
        LOAD();                                                                                    \
        if (Machine.Status != RunStatus::Running) goto stop;                                       \
    } while (0)
#define PUSH(value)                                                                                \
    do {                                                                                           \
        Cell v_ = (value);                                                                         \
        if (++t > limit) FAIL(StorageOverflow);                                                    \
        s[t] = v_;                                                                                 \
    } while (0)
#define CHECK_ADDRESS(a)                                                                           \
    if (!ValidAddress(a)) FAIL(BadAddress)
#define CHECK_LEVEL(x)                                                                             \
    if (static_cast<unsigned>((x)-1) >= LevelMax) FAIL(BadLevel)
#define INT_BINARY(expr)                                                                           \
    {                                                                                              \
        --t;                                                                                       \
        int l = s[t].Int(), r = s[t + 1].Int();                                                    \
        s[t].SetInt(expr);                                                                         \
        vmbreak;                                                                                   \
    }
#define REAL_COMPARE(op)                                                                           \
    {                                                                                              \
        --t;                                                                                       \
        s[t].SetInt(s[t].Real() op s[t + 1].Real());                                               \
        vmbreak;                                                                                   \
    }
#define REAL_ARITH(op)                                                                             \
    {                                                                                              \
        --t;                                                                                       \
        double v = s[t].Real() op s[t + 1].Real();                                                 \
        if (RealOutOfRange(v)) FAIL(RealOverflow);                                                 \
        s[t].SetReal(v);                                                                           \
        vmbreak;                                                                                   \
    }
// The end of a process: its outermost routine returned to address 0.
#define END_PROCESS()                                                                              \
    do {                                                                                           \
        if (Machine.ProcessCount > 0) --Machine.ProcessCount;                                      \
        P->active = false;                                                                         \
        Machine.TimeSlice = 0;                                                                     \
        if (Machine.ProcessCount == 0) {                                                           \
            table[0].active = true;                                                                \
            if (Options.OptTrace) {                                                                \
                SAVE();                                                                            \
                ClearTrace();                                                                      \
            }                                                                                      \
        } else {                                                                                   \
            table[0].active = false;                                                               \
        }                                                                                          \
    } while (0)

#define vmdispatch(o) switch (o)
#define vmcase(name) case static_cast<int>(Opcode::name):
#define vmbreak break

    if (Machine.Status != RunStatus::Running) goto stop;
    for (;;) {
        // 1. Scheduling: the main program runs alone while it is active.
        if (table[0].active) {
            if (cur != 0) SWITCH_TO(0);
        } else if (Machine.TimeSlice == 0) {
            SAVE();
            ChooseProcess();
            if (Machine.Status != RunStatus::Running) goto stop;
            cur = Machine.CurrentProcess;
            P = &table[cur];
            LOAD();
        } else {
            --Machine.TimeSlice;
        }

        // 2. Keyboard.
        if (--poll == 0) {
            poll = PollInterval;
            SAVE();
            PollKeyboard();
            platform::EndIfStopRequested();
            SpendSteps(PollInterval);
        }

        // 3. Fetch. pc must name a code entry; top must leave room for the
        // deepest operand an instruction reads (s[t-2]) and lie in the stack.
        if (static_cast<unsigned>(pc) > CodeMax || static_cast<unsigned>(t - 2) > StackSize - 2)
            [[unlikely]] {
            if (static_cast<unsigned>(pc) > CodeMax) FAIL(BadCodeIndex);
            if (t < 2) FAIL(StackUnderflow);
            FAIL(StorageOverflow);
        }
        ins = code[pc];
        ++pc;
        ++steps;

        // 4. Process creation: inside COBEGIN every MarkStack starts the next
        // process, and every instruction executes for the latest one.
        if (Machine.CreatingProcesses) [[unlikely]] {
            if (ins.op == static_cast<int8_t>(Opcode::MarkStack)) {
                if (Machine.ProcessCount == ProcessMax) FAIL(TooManyProcesses);
                ++Machine.ProcessCount;
            }
            if (Machine.ProcessCount != cur) SWITCH_TO(Machine.ProcessCount);
        }

        // 5. Execute.
        vmdispatch(ins.op) {
            vmcase(LoadAddress) {
                CHECK_LEVEL(ins.x);
                PUSH(Cell::FromInt(P->display[ins.x] + ins.y));
                vmbreak;
            }
            vmcase(LoadValue) {
                CHECK_LEVEL(ins.x);
                int a = P->display[ins.x] + ins.y;
                CHECK_ADDRESS(a);
                PUSH(s[a]);
                vmbreak;
            }
            vmcase(LoadIndirect) {
                CHECK_LEVEL(ins.x);
                int v = P->display[ins.x] + ins.y;
                CHECK_ADDRESS(v);
                int a = s[v].Int();
                CHECK_ADDRESS(a);
                PUSH(s[a]);
                vmbreak;
            }
            vmcase(UpdateDisplay) {
                // Reload display[x+1 .. y] from the static links, from b.
                int low = ins.x, h = ins.y, a = b;
                if (!(low >= 0 && low < h && h <= LevelMax)) FAIL(BadLevel);
                for (;;) {
                    P->display[h] = Wrap16(a);
                    if (--h == low) break;
                    if (!ValidFrameBase(a)) FAIL(BadAddress);
                    a = s[a + FrameStatic].Int();
                }
                vmbreak;
            }
            vmcase(ConcurrentBegin) {
                Machine.CreatingProcesses = true;
                vmbreak;
            }
            vmcase(ConcurrentEnd) {
                Machine.CreatingProcesses = false;
                table[0].active = false;
                vmbreak;
            }
            vmcase(Wait) {
                int a = s[t].Int();
                --t;
                CHECK_ADDRESS(a);
                if (s[a].Int() > 0) {
                    s[a].SetInt(s[a].Int() - 1);
                    if (Options.OptGraphics) {
                        SAVE();
                        int k = FindProcessByBase(b);
                        if (k > -1) TakeSemaphore(k, a);
                    }
                } else {
                    P->suspend = Wrap16(a);
                    Machine.TimeSlice = 0;
                }
                vmbreak;
            }
            vmcase(Signal) {
                int a = s[t].Int();
                --t;
                CHECK_ADDRESS(a);
                SAVE();
                SignalSemaphore(a);
                vmbreak;
            }
            vmcase(StandardFunction) {
                Cell &c = s[t];
                int n;
                switch (ins.y) {
                    case FnAbsInt: c.SetInt(std::abs(c.Int())); break;
                    case FnAbsReal: c.SetReal(std::fabs(c.Real())); break;
                    case FnSqrInt: c.SetInt(c.Int() * c.Int()); break;
                    case FnSqrReal: {
                        double v = c.Real() * c.Real();
                        if (RealOutOfRange(v)) FAIL(RealOverflow);
                        c.SetReal(v);
                        break;
                    }
                    case FnOdd: c.SetInt(c.Int() & 1); break;
                    case FnChr:
                        if (c.Int() < 0 || c.Int() > 63) FAIL(InvalidIndex);
                        break;
                    case FnOrd: break;
                    case FnSucc: c.SetInt(c.Int() + 1); break;
                    case FnPred: c.SetInt(c.Int() - 1); break;
                    case FnRound:
                        if (!RealToInt(std::round(c.Real()), n)) FAIL(BadArgument);
                        c.SetInt(n);
                        break;
                    case FnTrunc:
                        if (!RealToInt(std::trunc(c.Real()), n)) FAIL(BadArgument);
                        c.SetInt(n);
                        break;
                    case FnSin: c.SetReal(std::sin(c.Real())); break;
                    case FnCos: c.SetReal(std::cos(c.Real())); break;
                    case FnExp: {
                        double v = std::exp(c.Real());
                        if (RealOutOfRange(v)) FAIL(RealOverflow);
                        c.SetReal(v);
                        break;
                    }
                    case FnLn:
                        if (!(c.Real() > 0)) FAIL(BadArgument);
                        c.SetReal(std::log(c.Real()));
                        break;
                    case FnSqrt:
                        if (!(c.Real() >= 0)) FAIL(BadArgument);
                        c.SetReal(std::sqrt(c.Real()));
                        break;
                    case FnArctan: c.SetReal(std::atan(c.Real())); break;
                    case FnEof:
                    case FnEoln: CALL_OUT(ExecFileTest(ins.x, ins.y)); break;
                    case FnRandom:
                        if (!RandomUpTo(c.Int(), n)) FAIL(BadArgument);
                        c.SetInt(n);
                        break;
                    default: break;
                }
                vmbreak;
            }
            vmcase(AddOffset) {
                s[t].SetInt(s[t].Int() + ins.y);
                vmbreak;
            }
            vmcase(Jump) {
                pc = ins.y;
                vmbreak;
            }
            vmcase(JumpIfFalse) {
                if (s[t].Int() == 0) pc = ins.y;
                --t;
                vmbreak;
            }
            vmcase(CaseSwitch) {
                int v = s[t].Int();
                --t;
                RunStatus r = CaseTarget(ins.y, v, pc);
                if (r != RunStatus::Running) {
                    Machine.Status = r;
                    goto stop;
                }
                vmbreak;
            }
            vmcase(ForUpInit) {
                int c = s[t - 2].Int();
                CHECK_ADDRESS(c);
                if (s[t - 1].Int() <= s[t].Int()) {
                    s[c] = s[t - 1];
                } else {
                    t -= 3;
                    pc = ins.y;
                }
                vmbreak;
            }
            vmcase(ForUpStep) {
                // In full int range, so a last value of 32767 ends the loop.
                int c = s[t - 2].Int();
                CHECK_ADDRESS(c);
                int v = s[c].Int() + 1;
                if (v <= s[t].Int()) {
                    s[c].SetInt(v);
                    pc = ins.y;
                } else {
                    t -= 3;
                }
                vmbreak;
            }
            vmcase(ForDownInit) {
                int c = s[t - 2].Int();
                CHECK_ADDRESS(c);
                if (s[t - 1].Int() >= s[t].Int()) {
                    s[c] = s[t - 1];
                } else {
                    t -= 3;
                    pc = ins.y;
                }
                vmbreak;
            }
            vmcase(ForDownStep) {
                int c = s[t - 2].Int();
                CHECK_ADDRESS(c);
                int v = s[c].Int() - 1;
                if (v >= s[t].Int()) {
                    s[c].SetInt(v);
                    pc = ins.y;
                } else {
                    t -= 3;
                }
                vmbreak;
            }
            vmcase(MarkStack) {
                int id = ins.y;
                if (static_cast<unsigned>(id) > IdentMax) FAIL(BadTableIndex);
                int ref = Tables.IdentTable[id].Ref;
                if (static_cast<unsigned>(ref - 1) >= BlockMax) FAIL(BadTableIndex);
                int n = Tables.BlockTable[ref].Vsze;
                if (t + std::max(n, FrameHeaderSize) > limit) FAIL(StorageOverflow);
                t += FrameHeaderSize;
                s[t - 1].SetInt(n - 1); // the frame's size less one, until Call
                s[t].SetInt(id);
                vmbreak;
            }
            vmcase(Call) {
                P->active = true;
                int f = t - ins.y;
                if (!ValidFrameBase(f)) FAIL(BadAddress);
                int id = s[f + FrameRoutine].Int();
                if (static_cast<unsigned>(id) > IdentMax) FAIL(BadTableIndex);
                const IdentEntry &e = Tables.IdentTable[id];
                int level = e.Lev;
                if (level < 1 || level >= LevelMax) FAIL(BadLevel);
                int newTop = s[f + FrameDynamic].Int() + f;
                if (newTop > limit) FAIL(StorageOverflow);
                P->display[level + 1] = Wrap16(f);
                s[f + FrameReturn].SetInt(pc);
                s[f + FrameStatic].SetInt(P->display[level]);
                s[f + FrameDynamic].SetInt(Machine.CreatingProcesses ? table[0].base : b);
                for (int k = t + 1; k <= newTop; ++k)
                    s[k].SetInt(0);
                b = f;
                t = newTop;
                pc = e.Adr;
                vmbreak;
            }
            vmcase(IndexUnit) vmcase(IndexScaled) {
                int y = ins.y;
                if (static_cast<unsigned>(y - 1) >= ArrayMax) FAIL(BadTableIndex);
                const ArrayEntry &e = Tables.ArrayTable[y];
                int i = s[t].Int();
                if (i < e.Low || i > e.High) FAIL(InvalidIndex);
                int scale = ins.op == static_cast<int8_t>(Opcode::IndexScaled) ? e.Elsz : 1;
                --t;
                s[t].SetInt(static_cast<int>(s[t].Int() + int64_t{i - e.Low} * scale));
                vmbreak;
            }
            vmcase(LoadBlock) {
                int a = s[t].Int(), n = ins.y;
                --t;
                if (t + n > limit) FAIL(StorageOverflow);
                if (!ValidBlock(a, n)) FAIL(BadAddress);
                for (int k = 0; k < n; ++k)
                    s[++t] = s[a + k];
                vmbreak;
            }
            vmcase(CopyBlock) {
                int dst = s[t - 1].Int(), src = s[t].Int(), n = ins.y;
                if (!ValidBlock(dst, n) || !ValidBlock(src, n)) FAIL(BadAddress);
                for (int k = 0; k < n; ++k)
                    s[dst + k] = s[src + k];
                t -= 2;
                vmbreak;
            }
            vmcase(LoadConstant) {
                PUSH(Cell::FromInt(ins.y));
                vmbreak;
            }
            vmcase(LoadReal) {
                if (static_cast<unsigned>(ins.y - 1) >= RealMax) FAIL(BadTableIndex);
                PUSH(Cell::FromReal(Tables.RealTable[ins.y]));
                vmbreak;
            }
            vmcase(IntToReal) {
                int a = t - ins.y;
                CHECK_ADDRESS(a);
                s[a].SetReal(s[a].Int());
                vmbreak;
            }
            vmcase(Read) {
                CALL_OUT(ExecRead(ins.y));
                vmbreak;
            }
            vmcase(WriteString) {
                CALL_OUT(ExecWriteString(ins.y));
                vmbreak;
            }
            vmcase(Write) {
                CALL_OUT(ExecWrite(ins.y));
                vmbreak;
            }
            vmcase(WriteWidth) {
                CALL_OUT(ExecWriteWidth(ins.y));
                vmbreak;
            }
            vmcase(Halt) {
                FAIL(Finished);
            }
            vmcase(ExitProcedure) {
                t = b - 1;
                pc = s[b + FrameReturn].Int();
                if (pc == 0) {
                    END_PROCESS();
                } else {
                    int link = s[b + FrameDynamic].Int();
                    if (!ValidFrameBase(link)) FAIL(BadAddress);
                    b = link;
                }
                vmbreak;
            }
            vmcase(ExitFunction) {
                pc = s[b + FrameReturn].Int();
                if (pc == 0) {
                    // A function that runs as a process ends it like a procedure.
                    t = b - 1;
                    END_PROCESS();
                } else {
                    t = b;
                    int link = s[b + FrameDynamic].Int();
                    if (!ValidFrameBase(link)) FAIL(BadAddress);
                    b = link;
                }
                vmbreak;
            }
            vmcase(Dereference) {
                int a = s[t].Int();
                CHECK_ADDRESS(a);
                s[t] = s[a];
                vmbreak;
            }
            vmcase(Not) {
                s[t].SetInt(s[t].Int() == 0);
                vmbreak;
            }
            vmcase(Negate) {
                // The compiler puts the operand's TypeKind in y.
                if (ins.y == TypeReal)
                    s[t].SetReal(-s[t].Real());
                else
                    s[t].SetInt(-s[t].Int());
                vmbreak;
            }
            vmcase(WriteRealFixed) {
                CALL_OUT(ExecWriteRealFixed());
                vmbreak;
            }
            vmcase(Store) {
                int a = s[t - 1].Int();
                CHECK_ADDRESS(a);
                s[a] = s[t];
                t -= 2;
                vmbreak;
            }
            vmcase(RealEqual) REAL_COMPARE(==) vmcase(RealNotEqual) REAL_COMPARE(!=) vmcase(
                RealLess) REAL_COMPARE(<) vmcase(RealLessEqual) REAL_COMPARE(<=) vmcase(RealGreater)
                REAL_COMPARE(>) vmcase(RealGreaterEqual) REAL_COMPARE(>=) vmcase(IntEqual)
                    INT_BINARY(l == r) vmcase(IntNotEqual) INT_BINARY(l != r) vmcase(IntLess)
                        INT_BINARY(l < r) vmcase(IntLessEqual) INT_BINARY(l <= r) vmcase(IntGreater)
                            INT_BINARY(l > r) vmcase(IntGreaterEqual) INT_BINARY(l >= r) vmcase(Or)
                                INT_BINARY(l != 0 || r != 0) vmcase(And)
                                    INT_BINARY(l != 0 && r != 0) vmcase(IntAdd) INT_BINARY(l + r)
                                        vmcase(IntSubtract) INT_BINARY(l - r) vmcase(IntMultiply)
                                            INT_BINARY(l * r) vmcase(IntDivide) vmcase(IntModulo) {
                // In int, -32768 DIV -1 is 32768, which wraps to -32768.
                int l = s[t - 1].Int(), r = s[t].Int();
                --t;
                if (r == 0) FAIL(DivideByZero);
                s[t].SetInt(ins.op == static_cast<int8_t>(Opcode::IntDivide) ? l / r : l % r);
                vmbreak;
            }
            vmcase(RealAdd) REAL_ARITH(+) vmcase(RealSubtract) REAL_ARITH(-) vmcase(RealMultiply)
                REAL_ARITH(*) vmcase(RealDivide) {
                if (s[t].Real() == 0) {
                    --t;
                    FAIL(DivideByZero);
                }
                REAL_ARITH(/)
            }
            vmcase(ReadLine) {
                CALL_OUT(ExecReadLine());
                vmbreak;
            }
            vmcase(WriteLine) {
                CALL_OUT(ExecWriteLine());
                vmbreak;
            }
            vmcase(SelectFile) {
                CALL_OUT(ExecSelectFile(ins.y));
                vmbreak;
            }
            vmcase(FileControl) {
                CALL_OUT(ExecFileControl(ins.x, ins.y));
                vmbreak;
            }
            default: // CaseLabel and codes outside 0..65 do nothing
                vmbreak;
        }
    }

stop:
    SAVE();
    Machine.CurrentProcess = cur;
    Machine.StepCount = static_cast<int16_t>(steps);

#undef SAVE
#undef LOAD
#undef SWITCH_TO
#undef FAIL
#undef CALL_OUT
#undef PUSH
#undef CHECK_ADDRESS
#undef CHECK_LEVEL
#undef INT_BINARY
#undef REAL_COMPARE
#undef REAL_ARITH
#undef END_PROCESS
#undef vmdispatch
#undef vmcase
#undef vmbreak
}

} // namespace

void Interpret() {
    StartUp();
    Run();
    // Closing the data files first puts their data on disk before the report
    // waits for Enter, and lets a failed write turn a finished run into a failed one.
    CloseProgramFiles();
    if (Machine.Status != RunStatus::Finished) PostMortem();
    if (Options.OptDumpTables) {
        platform::ConWriteLine();
        platform::ConWrite(std::to_string(Machine.StepCount) + " STEPS");
        platform::ConWriteLine();
        PrintProcessTable();
    }
}
