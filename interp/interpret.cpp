// The interpreter: start-up, the one run loop and the end of a run.
//
// The loop executes the decoded code (decode.h), one entry per code index.
// A step is either a full step, which does the main loop's work in order
// (scheduling, keyboard poll, fetch checks, process creation) and then
// executes the instruction, or a fast step, which only executes it. A full
// step grants the number of following steps for which that work would change
// nothing but counters: while the main program runs alone, the steps before
// the next keyboard poll; while processes run, no more than the current
// process's time slice as well; during process creation none. `left` counts
// the granted steps down; the step count, the poll counter and the time slice
// are brought up to date from it (SYNC) at the next full step and before
// anything that reads or changes them. An instruction that changes the
// scheduling state (COBEGIN, COEND, a blocking WAIT, the end of a process)
// ends the grant, and so does a top outside the range the fetch checks
// (2..2200) or a program counter outside the code, so that the next full step
// finds them where the main loop would.
//
// The current process's registers live in locals: ip is the decoded entry
// being executed, whose code index is the pc it was fetched from, so the pc
// of the next instruction is its index + 1; t, b and limit are top, base and
// limit. They are written back to the process's ProcessTable entry (SAVE)
// before anything out of line that reads the table and at the end, and read
// again after a process switch or an input/output call. During process
// creation an instruction fetched by one process executes with another
// process's registers, pc included: it runs from a copy in the scratch entry,
// and pcBias maps the scratch entry's index to that process's pc.
//
// Every address or index taken from a cell or from the code is checked
// against the stack or table it indexes (in the decoder when it is fixed in
// the code); a failed check stops the run with its own status. A fused
// operation runs only when none of its parts can fail or end the grant;
// otherwise it executes its first part, and the parts follow step by step.
#include "interp/interpret.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "interp/decode.h"
#include "interp/io.h"
#include "interp/machine.h"
#include "interp/observer.h"
#include "interp/postmortem.h"
#include "interp/schedule.h"
#include "interp/trace.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/process.h"

// Threaded dispatch (computed goto) where the compiler has it, else a switch.
#if defined(__GNUC__) && !defined(HALVIC_SWITCH_DISPATCH)
#define HALVIC_THREADED 1
#else
#define HALVIC_THREADED 0
#endif

namespace {

// Steps between two keyboard polls.
constexpr int PollInterval = 4096;

RunTuning Tuning;
DecodedProgram Program;
// The decoded program's handlers are addresses in the loop: set at the
// loop's first entry of a run, kept when it resumes (ContinueInterpret).
bool HandlersLinked = false;

// The loop's registers at the input/output instruction being executed, for a
// read that finds no input yet (platform/host.h). Plain copies: the loop
// spends nothing on them.
struct PendingRead {
    intptr_t top = 0;
    uint64_t steps = 0;
    int left = 0, budget = 0;
    bool sliceCounts = false;
};
PendingRead Pending;

// The read found no input: the run stops as if the read's step had not
// begun. Its step is not counted and its scheduling (a decision or a unit of
// the time slice) is handed back, so that the full step on resume makes the
// same choice and runs the read again. The process's pc was saved as the
// read's next; while a process is being created the read came from the main
// program's stream, which fetches it again.
void LeaveBeforeRead() {
    auto &table = Machine.ProcessTable;
    ProcessEntry &p = table[static_cast<size_t>(Machine.CurrentProcess)];
    const int spent = Pending.budget - Pending.left; // fast steps of the grant, the read's included
    p.top = Wrap16(static_cast<int>(Pending.top));
    Machine.Steps = Pending.steps + static_cast<unsigned>(spent) - 1;
    Machine.StepCount = static_cast<int16_t>(static_cast<uint16_t>(Machine.Steps));
    Machine.TimeSlice = static_cast<int16_t>(Machine.TimeSlice - (Pending.sliceCounts ? spent : 0) +
                                             (table[0].active ? 0 : 1));
    if (Machine.CreatingProcesses && Machine.CurrentProcess != 0) {
        Machine.CurrentProcess = 0;
        table[0].pc = Wrap16(table[0].pc - 1);
    } else {
        p.pc = Wrap16(p.pc - 1);
    }
}

void StartUp() {
    ResetMachine();
    StartSchedule();
    Observer = OpenDisplay();

    // The main program's frame header at base 0.
    auto &s = Machine.DataStack;
    int mainEntry = Tables.BlockTable[StandardBlock].Last;
    s[FrameReturn].SetInt(0);
    s[FrameStatic].SetInt(0);
    s[FrameDynamic].SetInt(-1);
    s[FrameRoutine].SetInt(mainEntry);
    bool entryOk = static_cast<unsigned>(mainEntry) <= IdentMax;

    ProcessEntry &p0 = Machine.ProcessTable[0];
    p0.pc = entryOk ? Tables.IdentTable[mainEntry].Adr : 0;
    p0.top = Wrap16(Tables.BlockTable[MainBlock].Vsze - 1);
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
    result = n < 0 ? 0 : RandomChoice(n);
    return true;
}

// ROUND and TRUNC: the integer r if it lies in the integer range.
bool RealToInt(double r, int &result) {
    if (!(r >= -32768.0 && r <= 32767.0)) return false;
    result = static_cast<int>(r);
    return true;
}

// The cell whose bits a PushInt entry holds.
inline Cell BitsCell(int32_t bits) {
    Cell c;
    c.Bits = static_cast<uint32_t>(bits);
    return c;
}

// The address of element i (within the bounds) of the array at address base,
// for the IndexIn entry e, wrapped to 16 bits as the index arithmetic is; in
// unsigned arithmetic, whose low 16 bits are those of the exact result.
inline int ElementAddress(int base, int i, const DecodedInstruction &e) {
    uint32_t a =
        static_cast<uint32_t>(base) + static_cast<uint32_t>(i - e.B) * static_cast<uint32_t>(e.A);
    return static_cast<int16_t>(static_cast<uint16_t>(a));
}

// The fetch check on the top: s[t-2..t] are cells of the stack.
inline bool TopInRange(int t) {
    return static_cast<unsigned>(t - 2) <= StackSize - 2;
}

// Makes p opaque to the optimiser (it keeps its value).
template <typename T> inline void HideAddress(T &p) {
#if defined(__GNUC__)
    asm("" : "+r"(p));
#endif
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"

void Run() {
    auto &table = Machine.ProcessTable;
    // The stack and the code through registers: hidden from the optimiser as
    // addresses of globals, so that it indexes them from the register instead
    // of rebuilding each cell's address from the global's.
    Cell *s = Machine.DataStack.data();
    DecodedInstruction *code = Program.Code.data();
    HideAddress(s);
    HideAddress(code);
    const DecodedInstruction *const scratch = code + DecodedScratch;
    const RoutineFacts *const routines = Program.Routines.data();
    // The processes the scheduler may choose, kept up to date at every change
    // of a process's active or suspend.
    unsigned ready = ReadyProcesses();

#if HALVIC_THREADED
    static const void *const handlers[] = {
#define HALVIC_LABEL(name) &&L_##name,
        HALVIC_OPERATIONS(HALVIC_LABEL)
#undef HALVIC_LABEL
    };
    if (!HandlersLinked) {
        for (auto *entries : {&Program.Code, &Program.Plain})
            for (DecodedInstruction &d : *entries)
                d.Handler = reinterpret_cast<uintptr_t>(handlers[d.Handler]);
        HandlersLinked = true;
    }
#define vmdispatch(h) goto *reinterpret_cast<const void *>(h);
#define vmcase(name) L_##name:
#define vmfetch() goto *reinterpret_cast<const void *>(ip->Handler)
#else
#define vmdispatch(h) switch (static_cast<DecodedOp>(h))
#define vmcase(name)                                                                               \
    case DecodedOp::name:                                                                          \
        L_##name:
#define vmfetch() goto dispatch
#endif

    int cur = Machine.CurrentProcess;
    ProcessEntry *P = &table[cur];
    int pc = P->pc, b = P->base;
    intptr_t t = P->top, limit = P->limit; // wide: they index the stack
    const DecodedInstruction *ip = code;
    int pcBias = 0;      // pc of the next instruction minus (index of ip + 1)
    int scratchFrom = 0; // the code index copied into the scratch entry
    uint64_t steps = Machine.Steps;
    int poll = PollInterval;
    int left = 0, budget = 0; // fast steps left of the grant, and granted
    bool sliceCounts = false; // the granted steps count down the time slice

#define NEXT_PC() (static_cast<int>(ip - code) + 1 + pcBias)
#define SAVE_AT(p) (P->pc = Wrap16(p), P->top = Wrap16(t), P->base = Wrap16(b))
#define SAVE() SAVE_AT(NEXT_PC())
#define READY(k) (ready = (ready & ~(1u << (k))) | static_cast<unsigned>(IsReady(k)) << (k))
#define SYNC()                                                                                     \
    do {                                                                                           \
        int done_ = budget - left;                                                                 \
        steps += static_cast<unsigned>(done_);                                                     \
        poll -= done_;                                                                             \
        if (sliceCounts) Machine.TimeSlice = static_cast<int16_t>(Machine.TimeSlice - done_);      \
        budget = left;                                                                             \
    } while (0)
#define SWITCH_TO(k)                                                                               \
    do {                                                                                           \
        SAVE_AT(pc);                                                                               \
        cur = (k);                                                                                 \
        Machine.CurrentProcess = cur;                                                              \
        P = &table[cur];                                                                           \
        pc = P->pc, t = P->top, b = P->base, limit = P->limit;                                     \
    } while (0)
#define FAIL_AT(status, p)                                                                         \
    do {                                                                                           \
        Machine.Status = RunStatus::status;                                                        \
        pc = (p);                                                                                  \
        goto stop;                                                                                 \
    } while (0)
#define FAIL(status) FAIL_AT(status, NEXT_PC())
// The next entry, as a fast step of the grant.
#define vmbreak                                                                                    \
    do {                                                                                           \
        ++ip;                                                                                      \
        if (--left < 0) goto slow_refund;                                                          \
        vmfetch();                                                                                 \
    } while (0)
// After an instruction that popped: a top below 2 is for the next fetch to find.
#define vmbreak_popped                                                                             \
    do {                                                                                           \
        if (t < 2) goto slow_next;                                                                 \
        vmbreak;                                                                                   \
    } while (0)
#define vmbreak_moved                                                                              \
    do {                                                                                           \
        if (!TopInRange(t)) goto slow_next;                                                        \
        vmbreak;                                                                                   \
    } while (0)
// A fused operation of n parts that goes on after its last part, or jumps to
// code index k (in the code) from it.
#define vmbreak_n(n)                                                                               \
    do {                                                                                           \
        ip += (n);                                                                                 \
        left -= (n);                                                                               \
        if (left < 0) goto slow_refund;                                                            \
        vmfetch();                                                                                 \
    } while (0)
#define vmjump_n(n, k)                                                                             \
    do {                                                                                           \
        ip = code + (k);                                                                           \
        left -= (n);                                                                               \
        if (left < 0) goto slow_refund;                                                            \
        vmfetch();                                                                                 \
    } while (0)
// A jump to a target in the code after a pop.
#define JUMP_POPPED(k)                                                                             \
    do {                                                                                           \
        if (t < 2) {                                                                               \
            pc = (k);                                                                              \
            goto slow_pc;                                                                          \
        }                                                                                          \
        vmjump_n(1, k);                                                                            \
    } while (0)
// A jump to a target taken from the stack or the tables, the top set anew.
#define CONTINUE_AT(target)                                                                        \
    do {                                                                                           \
        int k_ = (target);                                                                         \
        if (static_cast<unsigned>(k_) > CodeMax || !TopInRange(t)) {                               \
            pc = k_;                                                                               \
            goto slow_pc;                                                                          \
        }                                                                                          \
        vmjump_n(1, k_);                                                                           \
    } while (0)
// Calls an input/output handler with the registers in the table. A read
// that finds no input yet throws out of the loop (LeaveBeforeRead).
#define CALL_OUT(call)                                                                             \
    do {                                                                                           \
        SAVE();                                                                                    \
        Machine.CurrentInstruction =                                                               \
            Tables.CodeTable[ip == scratch ? scratchFrom : static_cast<int>(ip - code)];           \
        Pending = {t, steps, left, budget, sliceCounts};                                           \
        call;                                                                                      \
        t = P->top, b = P->base;                                                                   \
        if (Machine.Status != RunStatus::Running) {                                                \
            pc = NEXT_PC();                                                                        \
            goto stop;                                                                             \
        }                                                                                          \
    } while (0)
#define PUSH(value)                                                                                \
    do {                                                                                           \
        Cell v_ = (value);                                                                         \
        if (++t > limit) FAIL(StorageOverflow);                                                    \
        s[t] = v_;                                                                                 \
    } while (0)
#define CHECK_ADDRESS(a)                                                                           \
    if (!ValidAddress(a)) FAIL(BadAddress)
#define INT_BINARY(expr)                                                                           \
    {                                                                                              \
        --t;                                                                                       \
        int l = s[t].Int(), r = s[t + 1].Int();                                                    \
        s[t].SetInt(expr);                                                                         \
        vmbreak_popped;                                                                            \
    }
#define REAL_COMPARE(op)                                                                           \
    {                                                                                              \
        --t;                                                                                       \
        s[t].SetInt(s[t].Real() op s[t + 1].Real());                                               \
        vmbreak_popped;                                                                            \
    }
#define REAL_ARITH(op)                                                                             \
    {                                                                                              \
        --t;                                                                                       \
        double v = s[t].Real() op s[t + 1].Real();                                                 \
        if (RealOutOfRange(v)) FAIL(RealOverflow);                                                 \
        s[t].SetReal(v);                                                                           \
        vmbreak_popped;                                                                            \
    }
// The end of a process: its outermost routine returned to address 0. The
// next step schedules.
#define END_PROCESS()                                                                              \
    do {                                                                                           \
        SYNC();                                                                                    \
        if (Machine.ProcessCount > 0) --Machine.ProcessCount;                                      \
        P->active = false;                                                                         \
        READY(cur);                                                                                \
        Machine.TimeSlice = 0;                                                                     \
        if (Machine.ProcessCount == 0) {                                                           \
            table[0].active = true;                                                                \
            if (Observer) {                                                                        \
                SAVE_AT(0);                                                                        \
                Observer->ProcessesEnded();                                                        \
            }                                                                                      \
        } else {                                                                                   \
            table[0].active = false;                                                               \
        }                                                                                          \
        pc = 0;                                                                                    \
        goto slow_pc;                                                                              \
    } while (0)
#define FOR_INIT(cmp, jump)                                                                        \
    {                                                                                              \
        int c = s[t - 2].Int();                                                                    \
        CHECK_ADDRESS(c);                                                                          \
        if (s[t - 1].Int() cmp s[t].Int()) {                                                       \
            s[c] = s[t - 1];                                                                       \
            vmbreak;                                                                               \
        }                                                                                          \
        t -= 3;                                                                                    \
        jump;                                                                                      \
    }
// In full int range, so a last value of 32767 ends an ascending loop.
#define FOR_STEP(cmp, step, jump)                                                                  \
    {                                                                                              \
        int c = s[t - 2].Int();                                                                    \
        CHECK_ADDRESS(c);                                                                          \
        int v = s[c].Int() step 1;                                                                 \
        if (v cmp s[t].Int()) {                                                                    \
            s[c].SetInt(v);                                                                        \
            jump;                                                                                  \
        }                                                                                          \
        t -= 3;                                                                                    \
        vmbreak_popped;                                                                            \
    }
#define JUMP_OUT()                                                                                 \
    do {                                                                                           \
        pc = ip->A;                                                                                \
        goto slow_pc;                                                                              \
    } while (0)

// The first part of a fused operation with an operand: pushes the operand into
// s[t+1] as PushInt, LoadGlobal or LoadValueAt would, when `left` holds the
// `more` further parts, the top stays at least minTop and the parts' pushes
// find `room` cells below the limit; otherwise executes the part alone
// (FIRST_kind). Every operation starts with the top in 2..2200 (the fetch
// check, which the fast steps keep), so a minTop of 2 or less needs no test.
#define BELOW(minTop) ((minTop) > 2 && t < (minTop))
#define FIRST_Const L_PushInt
#define FIRST_Global L_LoadGlobal
#define FIRST_Local L_LoadValueAt
#define OPERAND_Const(more, minTop, room)                                                          \
    if (left < (more) || t + (room) > limit || BELOW(minTop)) goto L_PushInt;                      \
    s[t + 1] = BitsCell(ip->A);
#define OPERAND_Global(more, minTop, room)                                                         \
    if (left < (more) || t + (room) > limit || BELOW(minTop)) goto L_LoadGlobal;                   \
    s[t + 1] = s[ip->A];
#define OPERAND_Local(more, minTop, room)                                                          \
    {                                                                                              \
        int a_ = P->display[ip->B] + ip->A;                                                        \
        if (left < (more) || t + (room) > limit || BELOW(minTop) || !ValidAddress(a_))             \
            goto L_LoadValueAt;                                                                    \
        s[t + 1] = s[a_];                                                                          \
    }
// Operand and operation: s[t] := s[t] op operand.
#define OPERAND_OP(kind, op, expr)                                                                 \
    vmcase(kind##op) {                                                                             \
        OPERAND_##kind(1, 0, 1);                                                                   \
        int l = s[t].Int(), r = s[t + 1].Int();                                                    \
        s[t].SetInt(expr);                                                                         \
        vmbreak_n(2);                                                                              \
    }
// The same for DIV and MOD, which a zero divisor stops (in their own part;
// the operand's store is the one the first part makes again).
#define OPERAND_DIVIDE(kind, op, sym)                                                              \
    vmcase(kind##op) {                                                                             \
        OPERAND_##kind(1, 0, 1);                                                                   \
        int l = s[t].Int(), r = s[t + 1].Int();                                                    \
        if (r == 0) goto FIRST_##kind;                                                             \
        s[t].SetInt(l sym r);                                                                      \
        vmbreak_n(2);                                                                              \
    }
// Operand, comparison and JumpIfFalseTo.
#define OPERAND_COMPARE_JUMP(kind, op, sym)                                                        \
    vmcase(kind##op##Jump) {                                                                       \
        OPERAND_##kind(2, 3, 1);                                                                   \
        bool c_ = s[t].Int() sym s[t + 1].Int();                                                   \
        s[t].SetInt(c_);                                                                           \
        --t;                                                                                       \
        if (!c_) vmjump_n(3, ip[2].A);                                                             \
        vmbreak_n(3);                                                                              \
    }
// Variable, constant, comparison and JumpIfFalseTo.
#define VARIABLE_CONST_JUMP(kind, op, sym)                                                         \
    vmcase(kind##Const##op##Jump) {                                                                \
        OPERAND_##kind(3, 0, 2);                                                                   \
        s[t + 2] = BitsCell(ip[1].A);                                                              \
        bool c_ = s[t + 1].Int() sym s[t + 2].Int();                                               \
        s[t + 1].SetInt(c_);                                                                       \
        if (!c_) vmjump_n(4, ip[3].A);                                                             \
        vmbreak_n(4);                                                                              \
    }
// Local variable, constant and an integer operation on them.
#define LOCAL_CONST_OP(op, expr)                                                                   \
    vmcase(LocalConst##op) {                                                                       \
        OPERAND_Local(2, 0, 2);                                                                    \
        s[t + 2] = BitsCell(ip[1].A);                                                              \
        int l = s[t + 1].Int(), r = s[t + 2].Int();                                                \
        s[++t].SetInt(expr);                                                                       \
        vmbreak_n(3);                                                                              \
    }
#define OPERAND_HANDLERS(op, expr)                                                                 \
    OPERAND_OP(Const, op, expr) OPERAND_OP(Global, op, expr) OPERAND_OP(Local, op, expr)
#define DIVIDE_HANDLERS(op, sym)                                                                   \
    OPERAND_DIVIDE(Const, op, sym) OPERAND_DIVIDE(Global, op, sym) OPERAND_DIVIDE(Local, op, sym)
#define COMPARE_HANDLERS(unused, op, sym)                                                          \
    OPERAND_HANDLERS(op, l sym r)                                                                  \
    OPERAND_COMPARE_JUMP(Const, op, sym)                                                           \
    OPERAND_COMPARE_JUMP(Global, op, sym)                                                          \
    OPERAND_COMPARE_JUMP(Local, op, sym)                                                           \
    VARIABLE_CONST_JUMP(Global, op, sym)                                                           \
    VARIABLE_CONST_JUMP(Local, op, sym)                                                            \
    vmcase(op##Jump) {                                                                             \
        if (left < 1 || t < 4) goto L_##op;                                                        \
        --t;                                                                                       \
        bool c_ = s[t].Int() sym s[t + 1].Int();                                                   \
        s[t].SetInt(c_);                                                                           \
        --t;                                                                                       \
        if (!c_) vmjump_n(2, ip[1].A);                                                             \
        vmbreak_n(2);                                                                              \
    }
// A global real operand and a real operation; a result that the operation
// would refuse (out of range, or a zero divisor) leaves it to the parts.
#define GLOBAL_REAL_OP(op, sym, refused)                                                           \
    vmcase(GlobalReal##op) {                                                                       \
        if (left < 1 || t >= limit) goto L_LoadGlobal;                                             \
        s[t + 1] = s[ip->A];                                                                       \
        double r = s[t + 1].Real(), v = s[t].Real() sym r;                                         \
        if (refused || RealOutOfRange(v)) goto L_LoadGlobal;                                       \
        s[t].SetReal(v);                                                                           \
        vmbreak_n(2);                                                                              \
    }
// PushInt a; LoadGlobal b; PushInt|LoadGlobal c; IntAdd|IntSubtract; Store,
// with the parts' stores in their order.
#define ASSIGN_GLOBAL_OP(name, third, sym)                                                         \
    vmcase(name) {                                                                                 \
        if (left < 4 || t + 3 > limit) goto L_PushInt;                                             \
        s[t + 1] = BitsCell(ip->A);                                                                \
        s[t + 2] = s[ip[1].A];                                                                     \
        s[t + 3] = third;                                                                          \
        s[t + 2].SetInt(s[t + 2].Int() sym s[t + 3].Int());                                        \
        s[ip->A] = s[t + 2];                                                                       \
        vmbreak_n(5);                                                                              \
    }
// LoadAddressAt x,a; LoadValueAt y,c; Store, with the parts' stores in their
// order: s[display[x] + a] := s[display[y] + c]; `more` further parts.
#define ASSIGN_LOCAL(more, next)                                                                   \
    {                                                                                              \
        const DecodedInstruction &v = ip[1];                                                       \
        int dst = P->display[ip->B] + ip->A, src = P->display[v.B] + v.A;                          \
        if (left < (more) || t + 2 > limit || !ValidAddress(src) || !ValidAddress(dst))            \
            goto L_LoadAddressAt;                                                                  \
        s[t + 1].SetInt(dst);                                                                      \
        s[t + 2] = s[src];                                                                         \
        s[dst] = s[t + 2];                                                                         \
        next;                                                                                      \
    }
// MarkFrame, an argument of `parts` - 2 parts (ARG, which pushes it above
// the header and may fail to the plain parts), and the Call of the frame
// marked. The decoder made sure that the routine's facts are usable and its
// frame holds the header, so the frame's end t + Vsze passes the Call's
// checks once it passes MarkFrame's. While processes are created no step is
// granted, so `left` keeps the creation's Calls from here.
#define MARK_CALL(name, parts, ARG)                                                                \
    vmcase(name) {                                                                                 \
        if (left < (parts)-1 || t + ip->A > limit || !P->active) goto L_MarkFrame;                 \
        int f = t + 1, newTop = t + ip->C, top = t + FrameHeaderSize;                              \
        const RoutineFacts &r = routines[ip->B];                                                   \
        Cell *frame = s + f;                                                                       \
        frame[FrameDynamic].SetInt(ip->C - 1);                                                     \
        frame[FrameRoutine].SetInt(ip->B);                                                         \
        ARG;                                                                                       \
        P->display[r.Level + 1] = Wrap16(f);                                                       \
        frame[FrameReturn].SetInt(ip[(parts)-1].C);                                                \
        frame[FrameStatic].SetInt(P->display[r.Level]);                                            \
        frame[FrameDynamic].SetInt(b);                                                             \
        for (Cell *c = s + top + 1; c <= s + newTop; ++c)                                          \
            c->SetInt(0);                                                                          \
        b = f;                                                                                     \
        t = newTop;                                                                                \
        vmjump_n(parts, r.Entry);                                                                  \
    }
// The arguments, after MarkFrame's two header cells (which a failed argument
// writes again as the plain MarkFrame): each checks first, then reads and
// stores its cells in the parts' order and leaves `top` on its last cell.
#define ARG_NONE
#define ARG_PUSH(value)                                                                            \
    if (top >= limit) goto L_MarkFrame;                                                            \
    s[top + 1] = (value);                                                                          \
    ++top
#define ARG_LOCAL_ADDRESS                                                                          \
    int a_ = P->display[ip[1].B] + ip[1].A;                                                        \
    if (!ValidAddress(a_)) goto L_MarkFrame
#define ARG_LOCAL_CONST(sym)                                                                       \
    ARG_LOCAL_ADDRESS;                                                                             \
    if (top + 2 > limit) goto L_MarkFrame;                                                         \
    int l_ = s[a_].Int();                                                                          \
    s[top + 2] = BitsCell(ip[2].A);                                                                \
    ++top;                                                                                         \
    s[top].SetInt(l_ sym s[top + 1].Int())
// s[t] := the address of element i of the array at s[t] (IndexIn at entry e),
// when i is in its bounds; the parts before IndexIn pushed i into s[t+1].
#define ELEMENT_ADDRESS(e, i) s[t].SetInt(ElementAddress(s[t].Int(), i, e))

    if (Machine.Status != RunStatus::Running) goto stop;
    goto slow_pc; // the first step is a full one

dispatch:
    vmdispatch(ip->Handler) {
        // ---- Addressing and data ----------------------------------------------
        vmcase(PushInt) {
            if (++t > limit) FAIL(StorageOverflow);
            s[t] = BitsCell(ip->A);
            vmbreak;
        }
        vmcase(LoadGlobal) {
            PUSH(s[ip->A]);
            vmbreak;
        }
        vmcase(LoadAddressAt) {
            PUSH(Cell::FromInt(P->display[ip->B] + ip->A));
            vmbreak;
        }
        vmcase(LoadValueAt) {
            int a = P->display[ip->B] + ip->A;
            CHECK_ADDRESS(a);
            PUSH(s[a]);
            vmbreak;
        }
        vmcase(LoadIndirectAt) {
            int v = P->display[ip->B] + ip->A;
            CHECK_ADDRESS(v);
            int a = s[v].Int();
            CHECK_ADDRESS(a);
            PUSH(s[a]);
            vmbreak;
        }
        vmcase(PushReal) {
            PUSH(Cell::FromReal(Tables.RealTable[static_cast<size_t>(ip->A)]));
            vmbreak;
        }
        vmcase(FailLevel) {
            FAIL(BadLevel);
        }
        vmcase(FailTableIndex) {
            FAIL(BadTableIndex);
        }
        vmcase(Nop) {
            vmbreak;
        }
        vmcase(OffTheCode) {
            // Past the last code index: the next full step's fetch stops.
            ++left;
            goto slow;
        }
        vmcase(AddOffset) {
            s[t].SetInt(s[t].Int() + ip->A);
            vmbreak;
        }
        vmcase(Dereference) {
            int a = s[t].Int();
            CHECK_ADDRESS(a);
            s[t] = s[a];
            vmbreak;
        }
        vmcase(Store) {
            int a = s[t - 1].Int();
            CHECK_ADDRESS(a);
            s[a] = s[t];
            t -= 2;
            vmbreak_popped;
        }
        vmcase(IndexIn) {
            int i = s[t].Int();
            if (i < ip->B || i > ip->C) FAIL(InvalidIndex);
            --t;
            ELEMENT_ADDRESS(*ip, i);
            vmbreak_popped;
        }
        vmcase(LoadBlock) {
            int a = s[t].Int(), n = ip->A;
            --t;
            if (t + n > limit) FAIL(StorageOverflow);
            if (!ValidBlock(a, n)) FAIL(BadAddress);
            for (int k = 0; k < n; ++k)
                s[++t] = s[a + k];
            vmbreak_moved;
        }
        vmcase(CopyBlock) {
            int dst = s[t - 1].Int(), src = s[t].Int(), n = ip->A;
            if (!ValidBlock(dst, n) || !ValidBlock(src, n)) FAIL(BadAddress);
            for (int k = 0; k < n; ++k)
                s[dst + k] = s[src + k];
            t -= 2;
            vmbreak_popped;
        }
        vmcase(IntToReal) {
            int a = t - ip->A;
            CHECK_ADDRESS(a);
            s[a].SetReal(s[a].Int());
            vmbreak;
        }
        vmcase(Not) {
            s[t].SetInt(s[t].Int() == 0);
            vmbreak;
        }
        vmcase(Negate) {
            // The compiler puts the operand's TypeKind in y.
            if (ip->A == TypeReal)
                s[t].SetReal(-s[t].Real());
            else
                s[t].SetInt(-s[t].Int());
            vmbreak;
        }

        // ---- Arithmetic, comparison, logic ------------------------------------
        vmcase(RealEqual) REAL_COMPARE(==);
        vmcase(RealNotEqual) REAL_COMPARE(!=);
        vmcase(RealLess) REAL_COMPARE(<);
        vmcase(RealLessEqual) REAL_COMPARE(<=);
        vmcase(RealGreater) REAL_COMPARE(>);
        vmcase(RealGreaterEqual) REAL_COMPARE(>=);
        vmcase(IntEqual) INT_BINARY(l == r);
        vmcase(IntNotEqual) INT_BINARY(l != r);
        vmcase(IntLess) INT_BINARY(l < r);
        vmcase(IntLessEqual) INT_BINARY(l <= r);
        vmcase(IntGreater) INT_BINARY(l > r);
        vmcase(IntGreaterEqual) INT_BINARY(l >= r);
        vmcase(Or) INT_BINARY(l != 0 || r != 0);
        vmcase(And) INT_BINARY(l != 0 && r != 0);
        vmcase(IntAdd) INT_BINARY(l + r);
        vmcase(IntSubtract) INT_BINARY(l - r);
        vmcase(IntMultiply) INT_BINARY(l * r);
        vmcase(IntDivide) {
            // In int, -32768 DIV -1 is 32768, which wraps to -32768.
            int l = s[t - 1].Int(), r = s[t].Int();
            --t;
            if (r == 0) FAIL(DivideByZero);
            s[t].SetInt(l / r);
            vmbreak_popped;
        }
        vmcase(IntModulo) {
            int l = s[t - 1].Int(), r = s[t].Int();
            --t;
            if (r == 0) FAIL(DivideByZero);
            s[t].SetInt(l % r);
            vmbreak_popped;
        }
        vmcase(RealAdd) REAL_ARITH(+);
        vmcase(RealSubtract) REAL_ARITH(-);
        vmcase(RealMultiply) REAL_ARITH(*);
        vmcase(RealDivide) {
            if (s[t].Real() == 0) {
                --t;
                FAIL(DivideByZero);
            }
            REAL_ARITH(/);
        }
        vmcase(StandardFunction) {
            Cell &c = s[t];
            int n;
            switch (ip->A) {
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
                case FnEoln: CALL_OUT(ExecFileTest(ip->B, ip->A)); break;
                case FnRandom:
                    if (!RandomUpTo(c.Int(), n)) FAIL(BadArgument);
                    if (Machine.Status != RunStatus::Running) FAIL(ReplayStopped);
                    c.SetInt(n);
                    break;
                default: break;
            }
            vmbreak_moved;
        }

        // ---- Control ----------------------------------------------------------
        vmcase(JumpTo) {
            vmjump_n(1, ip->A);
        }
        vmcase(Jump) {
            JUMP_OUT();
        }
        vmcase(JumpIfFalseTo) {
            if (s[t--].Int() == 0) JUMP_POPPED(ip->A);
            vmbreak_popped;
        }
        vmcase(JumpIfFalse) {
            if (s[t--].Int() == 0) JUMP_OUT();
            vmbreak_popped;
        }
        vmcase(CaseSwitch) {
            int v = s[t].Int(), target = 0;
            --t;
            RunStatus r = CaseTarget(ip->A, v, target);
            if (r != RunStatus::Running) {
                Machine.Status = r;
                pc = NEXT_PC();
                goto stop;
            }
            CONTINUE_AT(target);
        }
        vmcase(ForUpInitTo) FOR_INIT(<=, JUMP_POPPED(ip->A));
        vmcase(ForUpInit) FOR_INIT(<=, JUMP_OUT());
        vmcase(ForDownInitTo) FOR_INIT(>=, JUMP_POPPED(ip->A));
        vmcase(ForDownInit) FOR_INIT(>=, JUMP_OUT());
        vmcase(ForUpStepTo) FOR_STEP(<=, +, vmjump_n(1, ip->A));
        vmcase(ForUpStep) FOR_STEP(<=, +, JUMP_OUT());
        vmcase(ForDownStepTo) FOR_STEP(>=, -, vmjump_n(1, ip->A));
        vmcase(ForDownStep) FOR_STEP(>=, -, JUMP_OUT());
        vmcase(MarkFrame) {
            if (t + ip->A > limit) FAIL(StorageOverflow);
            t += FrameHeaderSize;
            s[t - 1].SetInt(ip->C - 1); // the frame's size less one, until Call
            s[t].SetInt(ip->B);
            vmbreak;
        }
        vmcase(CallKnown) {
            // The routine that the frame names, as the decoder resolved it;
            // anything unusual goes the checked way from the start. A process
            // that starts here is not active yet: its Call goes the checked
            // way too, which makes it active and ready.
            int f = t - ip->A;
            if (!ValidFrameBase(f) || Machine.CreatingProcesses || !P->active) goto L_Call;
            Cell *frame = s + f;
            int id = frame[FrameRoutine].Int();
            if (static_cast<unsigned>(id) > IdentMax) goto L_Call;
            int level = routines[id].Level, entry = routines[id].Entry;
            int newTop = frame[FrameDynamic].Int() + f;
            if (level == 0 || newTop > limit || !TopInRange(newTop)) goto L_Call;
            P->display[level + 1] = Wrap16(f);
            frame[FrameReturn].SetInt(ip->C);
            frame[FrameStatic].SetInt(P->display[level]);
            frame[FrameDynamic].SetInt(b);
            for (Cell *c = s + t + 1; c <= s + newTop; ++c)
                c->SetInt(0);
            b = f;
            t = newTop;
            vmjump_n(1, entry);
        }
        vmcase(Call) {
            // Nothing computed on the way here from CallKnown is reused.
            HideAddress(ip);
            P->active = true;
            READY(cur);
            int f = t - ip->A;
            if (!ValidFrameBase(f)) FAIL(BadAddress);
            int id = s[f + FrameRoutine].Int();
            if (static_cast<unsigned>(id) > IdentMax) FAIL(BadTableIndex);
            const IdentEntry &e = Tables.IdentTable[static_cast<size_t>(id)];
            int level = e.Lev;
            if (level < 1 || level >= LevelMax) FAIL(BadLevel);
            int newTop = s[f + FrameDynamic].Int() + f;
            if (newTop > limit) FAIL(StorageOverflow);
            P->display[level + 1] = Wrap16(f);
            s[f + FrameReturn].SetInt(NEXT_PC());
            s[f + FrameStatic].SetInt(P->display[level]);
            s[f + FrameDynamic].SetInt(Machine.CreatingProcesses ? table[0].base : b);
            for (int k = t + 1; k <= newTop; ++k)
                s[k].SetInt(0);
            b = f;
            t = newTop;
            CONTINUE_AT(e.Adr);
        }
        vmcase(UpdateDisplay) {
            // Reload display[x+1 .. y] from the static links, from b.
            int low = ip->B, h = ip->A, a = b;
            if (!(low >= 0 && low < h && h <= LevelMax)) FAIL(BadLevel);
            for (;;) {
                P->display[h] = Wrap16(a);
                if (--h == low) break;
                if (!ValidFrameBase(a)) FAIL(BadAddress);
                a = s[a + FrameStatic].Int();
            }
            vmbreak;
        }
        vmcase(UpdateDisplayOne) {
            P->display[ip->A] = Wrap16(b);
            vmbreak;
        }
        // A return to an address in the code (other than 0) through a valid
        // link with the top for the next fetch goes at once; the rest step by
        // step. A return address of 0 ends the process (a function that runs
        // as a process ends it like a procedure).
#define RETURN_TO(newTop)                                                                          \
    {                                                                                              \
        const Cell *frame = s + b;                                                                 \
        int r = frame[FrameReturn].Int(), link = frame[FrameDynamic].Int();                        \
        t = (newTop);                                                                              \
        if (static_cast<unsigned>(r - 1) < CodeMax && ValidFrameBase(link) && TopInRange(t)) {     \
            b = link;                                                                              \
            vmjump_n(1, r);                                                                        \
        }                                                                                          \
        if (r == 0) {                                                                              \
            t = b - 1;                                                                             \
            END_PROCESS();                                                                         \
        }                                                                                          \
        if (!ValidFrameBase(link)) FAIL_AT(BadAddress, r);                                         \
        b = link;                                                                                  \
        CONTINUE_AT(r);                                                                            \
    }
        vmcase(ExitProcedure) RETURN_TO(b - 1);
        vmcase(ExitFunction) RETURN_TO(b);
        vmcase(Halt) {
            FAIL(Finished);
        }

        // ---- Concurrency ------------------------------------------------------
        vmcase(ConcurrentBegin) {
            SYNC();
            Machine.CreatingProcesses = true;
            goto slow_next;
        }
        vmcase(ConcurrentEnd) {
            SYNC();
            Machine.CreatingProcesses = false;
            table[0].active = false;
            goto slow_next;
        }
        vmcase(Wait) {
            int a = s[t].Int();
            --t;
            CHECK_ADDRESS(a);
            if (s[a].Int() > 0) {
                s[a].SetInt(s[a].Int() - 1);
                if (Observer) {
                    SAVE();
                    Observer->Waited(FindProcessByBase(b), a);
                }
                vmbreak_popped;
            }
            SYNC();
            P->suspend = Wrap16(a);
            READY(cur);
            Machine.TimeSlice = 0;
            goto slow_next;
        }
        vmcase(Signal) {
            int a = s[t].Int();
            --t;
            CHECK_ADDRESS(a);
            SAVE();
            if (int k = SignalSemaphore(a); k >= 0) READY(k);
            if (Machine.Status != RunStatus::Running) FAIL(ReplayStopped);
            vmbreak_popped;
        }

        // ---- Input and output -------------------------------------------------
        vmcase(Read) {
            CALL_OUT(ExecRead(ip->A));
            vmbreak_moved;
        }
        vmcase(WriteString) {
            CALL_OUT(ExecWriteString(ip->A));
            vmbreak_moved;
        }
        vmcase(Write) {
            CALL_OUT(ExecWrite(ip->A));
            vmbreak_moved;
        }
        vmcase(WriteWidth) {
            CALL_OUT(ExecWriteWidth(ip->A));
            vmbreak_moved;
        }
        vmcase(WriteRealFixed) {
            CALL_OUT(ExecWriteRealFixed());
            vmbreak_moved;
        }
        vmcase(ReadLine) {
            CALL_OUT(ExecReadLine());
            vmbreak_moved;
        }
        vmcase(WriteLine) {
            CALL_OUT(ExecWriteLine());
            vmbreak_moved;
        }
        vmcase(SelectFile) {
            CALL_OUT(ExecSelectFile(ip->A));
            vmbreak_moved;
        }
        vmcase(FileControl) {
            CALL_OUT(ExecFileControl(ip->B, ip->A));
            vmbreak_moved;
        }

        // ---- Fused sequences ----------------------------------------------------
        vmcase(StoreConst) {
            int a = s[t].Int();
            if (left < 1 || t >= limit || t < 3 || !ValidAddress(a)) goto L_PushInt;
            s[t + 1] = BitsCell(ip->A);
            s[a] = s[t + 1];
            --t;
            vmbreak_n(2);
        }
        vmcase(AssignConst) {
            if (left < 2 || t + 2 > limit) goto L_PushInt;
            s[t + 1] = BitsCell(ip->A);
            s[t + 2] = BitsCell(ip[1].A);
            s[ip->A] = s[t + 2];
            vmbreak_n(3);
        }
        ASSIGN_GLOBAL_OP(AssignAddConst, BitsCell(ip[2].A), +)
        ASSIGN_GLOBAL_OP(AssignAddGlobal, s[ip[2].A], +)
        ASSIGN_GLOBAL_OP(AssignSubtractConst, BitsCell(ip[2].A), -)
        ASSIGN_GLOBAL_OP(AssignSubtractGlobal, s[ip[2].A], -)
        vmcase(IndexGlobal) {
            // LoadGlobal i; IndexIn.
            const DecodedInstruction &e = ip[1];
            Cell v = s[ip->A];
            int i = v.Int();
            if (left < 1 || t >= limit || i < e.B || i > e.C) goto L_LoadGlobal;
            s[t + 1] = v;
            ELEMENT_ADDRESS(e, i);
            vmbreak_n(2);
        }
        vmcase(IndexGlobalLoad) {
            // LoadGlobal i; IndexIn; Dereference.
            const DecodedInstruction &e = ip[1];
            Cell v = s[ip->A];
            int i = v.Int();
            int a = ElementAddress(s[t].Int(), i, e);
            if (left < 2 || t >= limit || i < e.B || i > e.C || !ValidAddress(a)) goto L_LoadGlobal;
            s[t + 1] = v;
            s[t].SetInt(a);
            s[t] = s[a];
            vmbreak_n(3);
        }
        vmcase(PushIndexGlobal) {
            // PushInt a; LoadGlobal i; IndexIn. The stores up to the check are
            // those the first two parts would make again.
            const DecodedInstruction &e = ip[2];
            if (left < 2 || t + 2 > limit) goto L_PushInt;
            s[t + 1] = BitsCell(ip->A);
            s[t + 2] = s[ip[1].A];
            int i = s[t + 2].Int();
            if (i < e.B || i > e.C) goto L_PushInt;
            ++t;
            ELEMENT_ADDRESS(e, i);
            vmbreak_n(3);
        }
        vmcase(PushIndexGlobalLoad) {
            // PushInt a; LoadGlobal i; IndexIn; Dereference.
            const DecodedInstruction &e = ip[2];
            if (left < 3 || t + 2 > limit) goto L_PushInt;
            s[t + 1] = BitsCell(ip->A);
            s[t + 2] = s[ip[1].A];
            int i = s[t + 2].Int();
            int a = ElementAddress(s[t + 1].Int(), i, e);
            if (i < e.B || i > e.C || !ValidAddress(a)) goto L_PushInt;
            ++t;
            s[t].SetInt(a);
            s[t] = s[a];
            vmbreak_n(4);
        }
        vmcase(PushIntGlobal) {
            if (left < 1 || t + 2 > limit) goto L_PushInt;
            s[t + 1] = BitsCell(ip->A);
            s[t + 2] = s[ip[1].A];
            t += 2;
            vmbreak_n(2);
        }
        vmcase(AssignRealOfGlobal) {
            // PushInt a; LoadGlobal v; IntToReal 0; Store.
            if (left < 3 || t + 2 > limit) goto L_PushInt;
            s[t + 1] = BitsCell(ip->A);
            s[t + 2] = s[ip[1].A];
            s[t + 2].SetReal(s[t + 2].Int());
            s[ip->A] = s[t + 2];
            vmbreak_n(4);
        }
        MARK_CALL(MarkCall, 2, ARG_NONE)
        MARK_CALL(MarkCallConst, 3, ARG_PUSH(BitsCell(ip[1].A)))
        MARK_CALL(MarkCallGlobal, 3, ARG_PUSH(s[ip[1].A]))
        MARK_CALL(MarkCallLocal, 3, ARG_LOCAL_ADDRESS; ARG_PUSH(s[a_]))
        MARK_CALL(MarkCallLocalConstIntAdd, 5, ARG_LOCAL_CONST(+))
        MARK_CALL(MarkCallLocalConstIntSubtract, 5, ARG_LOCAL_CONST(-))
        vmcase(AssignLocal) ASSIGN_LOCAL(2, vmbreak_n(3));
        vmcase(AssignLocalJump) ASSIGN_LOCAL(3, vmjump_n(4, ip[3].A));
        OPERAND_HANDLERS(IntAdd, l + r)
        OPERAND_HANDLERS(IntSubtract, l - r)
        OPERAND_HANDLERS(IntMultiply, l * r)
        LOCAL_CONST_OP(IntAdd, l + r)
        LOCAL_CONST_OP(IntSubtract, l - r)
        LOCAL_CONST_OP(IntMultiply, l * r)
        DIVIDE_HANDLERS(IntDivide, /)
        DIVIDE_HANDLERS(IntModulo, %)
        HALVIC_COMPARISONS(COMPARE_HANDLERS, unused)
        GLOBAL_REAL_OP(Add, +, false)
        GLOBAL_REAL_OP(Subtract, -, false)
        GLOBAL_REAL_OP(Multiply, *, false)
        GLOBAL_REAL_OP(Divide, /, r == 0)
    }

slow_next: // the instruction at ip is done; the next step is a full one
    ++ip;
    goto slow;
slow_refund: // the grant ran out: the step just counted is a full one
    ++left;
slow:
    pc = static_cast<int>(ip - code);
    if (ip == scratch + 1) pc += pcBias; // the creating step ran on: its process's pc
slow_pc:
    // A full step; pc is the current process's program counter.
    pcBias = 0;
    SYNC();

    // 1. Scheduling: the main program runs alone while it is active.
    if (table[0].active) {
        if (cur != 0) SWITCH_TO(0);
    } else if (Machine.TimeSlice == 0) {
        SAVE_AT(pc);
        ChooseAmong(ready);
        if (Machine.Status != RunStatus::Running) goto stop;
        cur = Machine.CurrentProcess;
        P = &table[cur];
        pc = P->pc, t = P->top, b = P->base, limit = P->limit;
        if (platform::RunPauseRequested()) [[unlikely]]
            goto pause; // a delay after the trace or the picture
    } else {
        --Machine.TimeSlice;
    }

    // 2. Keyboard.
    if (--poll == 0) {
        poll = PollInterval;
        SAVE_AT(pc);
        PollKeyboard();
        platform::EndIfStopRequested();
        SpendSteps(PollInterval);
        if (platform::RunPauseRequested()) [[unlikely]]
            goto pause; // the host's time is up
    }

    // 3. Fetch. pc must name a code entry; top must leave room for the
    // deepest operand an instruction reads (s[t-2]) and lie in the stack.
    if (static_cast<unsigned>(pc) > CodeMax || !TopInRange(t)) [[unlikely]] {
        if (static_cast<unsigned>(pc) > CodeMax) FAIL_AT(BadCodeIndex, pc);
        if (t < 2) FAIL_AT(StackUnderflow, pc);
        FAIL_AT(StorageOverflow, pc);
    }
    ip = code + pc;
    ++steps;

    // 4. Process creation: inside COBEGIN every MarkStack starts the next
    // process, and every instruction executes for the latest one.
    if (Machine.CreatingProcesses) [[unlikely]] {
        int fetched = pc++;
        if (Tables.CodeTable[static_cast<size_t>(fetched)].op ==
            static_cast<int8_t>(Opcode::MarkStack)) {
            if (Machine.ProcessCount == ProcessMax) FAIL_AT(TooManyProcesses, pc);
            ++Machine.ProcessCount;
        }
        if (Machine.ProcessCount != cur) {
            SWITCH_TO(Machine.ProcessCount);
            code[DecodedScratch] = Program.Plain[static_cast<size_t>(fetched)];
            scratchFrom = fetched;
            ip = scratch;
            pcBias = pc - (DecodedScratch + 1);
        }
    }

    // The grant for the steps after this one.
    if (!Tuning.FastSteps || Machine.CreatingProcesses) {
        budget = 0;
        sliceCounts = false;
    } else if (table[0].active) {
        budget = poll - 1;
        sliceCounts = false;
    } else {
        budget = std::min<int>(Machine.TimeSlice, poll - 1);
        sliceCounts = true;
    }
    left = budget;

    // 5. Execute.
    vmfetch();

pause:
    // A host that must get control back (platform/host.h) has the loop return
    // after a step's scheduling: the time slice gets back the unit this step
    // took, so that the full step on resume goes on with the same process.
    if (!table[0].active) ++Machine.TimeSlice;
stop:
    SYNC();
    SAVE_AT(pc);
    Machine.CurrentProcess = cur;
    Machine.Steps = steps;
    Machine.StepCount = static_cast<int16_t>(static_cast<uint16_t>(steps));

#undef NEXT_PC
#undef SAVE_AT
#undef SAVE
#undef READY
#undef SYNC
#undef SWITCH_TO
#undef FAIL_AT
#undef FAIL
#undef vmbreak
#undef vmbreak_popped
#undef vmbreak_moved
#undef vmbreak_n
#undef vmjump_n
#undef JUMP_POPPED
#undef CONTINUE_AT
#undef CALL_OUT
#undef PUSH
#undef CHECK_ADDRESS
#undef INT_BINARY
#undef REAL_COMPARE
#undef REAL_ARITH
#undef END_PROCESS
#undef RETURN_TO
#undef FOR_INIT
#undef FOR_STEP
#undef JUMP_OUT
#undef BELOW
#undef FIRST_Const
#undef FIRST_Global
#undef FIRST_Local
#undef OPERAND_Const
#undef OPERAND_Global
#undef OPERAND_Local
#undef OPERAND_OP
#undef OPERAND_DIVIDE
#undef OPERAND_COMPARE_JUMP
#undef VARIABLE_CONST_JUMP
#undef LOCAL_CONST_OP
#undef OPERAND_HANDLERS
#undef DIVIDE_HANDLERS
#undef COMPARE_HANDLERS
#undef GLOBAL_REAL_OP
#undef ASSIGN_GLOBAL_OP
#undef ELEMENT_ADDRESS
#undef ASSIGN_LOCAL
#undef MARK_CALL
#undef ARG_NONE
#undef ARG_PUSH
#undef ARG_LOCAL_ADDRESS
#undef ARG_LOCAL_CONST
#undef vmdispatch
#undef vmcase
#undef vmfetch
}

#pragma GCC diagnostic pop

} // namespace

void SetRunTuning(RunTuning tuning) {
    Tuning = tuning;
}

void StartInterpret() {
    StartUp();
    DecodeProgram(Program, Tuning.Fuse);
    HandlersLinked = false;
}

bool ContinueInterpret() {
    try {
        Run();
    } catch (const platform::InputPending &) {
        LeaveBeforeRead();
    }
    return Machine.Status == RunStatus::Running;
}

bool EndInterpret() {
    // Closing the data files first puts their data on disk before the report
    // waits for Enter, and lets a failed write turn a finished run into a failed one.
    CloseProgramFiles();
    EndSchedule();
    if (Machine.Status == RunStatus::Finished) return false;
    ReportHalt();
    return true;
}

void FinishInterpret(bool halted) {
    if (halted) PostMortemTables();
    if (Options.OptDumpTables) {
        platform::ConWriteLine();
        platform::ConWrite(std::to_string(Machine.StepCount) + " STEPS");
        platform::ConWriteLine();
        PrintProcessTable();
    }
}

void Interpret() {
    StartInterpret();
    while (ContinueInterpret()) {
    }
    const bool halted = EndInterpret();
    if (halted)
        platform::ConReadLine(); // the user presses Enter; at the end of the input it goes on
    FinishInterpret(halted);
}
