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
// operation (fused.h, its handler in fused_cases.h) runs only when none of
// its parts can fail or end the grant; otherwise it executes its first part,
// and the parts follow step by step.
//
// Every full step passes through one place (slow_pc below), where the
// scheduling decision is made before the fetch.
//
// The macros the cases are written with (the ends of a step, the registers'
// bookkeeping, the repeated shapes of the operations) are in loop.h; the
// machine's state at the start of a run and the end of a run are in run.cpp.
#include "interp/interpret.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "interp/decode.h"
#include "interp/functions.h"
#include "interp/io.h"
#include "interp/loop.h"
#include "interp/machine.h"
#include "interp/observer.h"
#include "interp/schedule.h"
#include "interp/trace.h"
#include "platform/host.h"
#include "platform/process.h"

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
#define HALVIC_LABEL(name, ...) &&L_##name,
        HALVIC_OPERATIONS(HALVIC_LABEL)
#undef HALVIC_LABEL
    };
    if (!HandlersLinked) {
        for (auto *entries : {&Program.Code, &Program.Plain})
            for (DecodedInstruction &d : *entries)
                d.Handler = reinterpret_cast<uintptr_t>(handlers[d.Handler]);
        HandlersLinked = true;
    }
#endif

    int cur = Machine.CurrentProcess;
    ProcessEntry *P = &table[cur];
    int pc = P->pc, b = P->base;
    intptr_t t = P->top, limit = P->limit; // wide: they index the stack
    const DecodedInstruction *ip = code;
    int pcBias = 0; // pc of the next instruction minus (index of ip + 1)
    uint64_t steps = Machine.Steps;
    int poll = PollInterval;
    int left = 0, budget = 0; // fast steps left of the grant, and granted
    bool sliceCounts = false; // the granted steps count down the time slice

    if (Machine.Status != RunStatus::Running) goto stop;
    goto slow_pc; // the first step is a full one

dispatch:
    vmdispatch(ip->Handler) {
        // ---- Addressing and data ----------------------------------------------
        vmcase(LoadConstant) // decoded as PushInt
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
        // Kept plain only when the operand fixed in the code fails the first
        // check: a level outside the display, a table index outside its table.
        vmcase(LoadAddress) vmcase(LoadValue) vmcase(LoadIndirect) {
            FAIL(BadLevel);
        }
        vmcase(MarkStack) vmcase(IndexUnit) vmcase(IndexScaled) vmcase(LoadReal) {
            FAIL(BadTableIndex);
        }
        vmcase(CaseLabel) // reached in the flow of control: does nothing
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
        vmcase(IntDivide) INT_DIVIDE(/);
        vmcase(IntModulo) INT_DIVIDE(%);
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
            if (ip->A == FnEof || ip->A == FnEoln) {
                CALL_OUT(ExecFileTest(ip->B, ip->A));
            } else if (RunStatus r = StandardFunction(ip->A, s[t]); r != RunStatus::Running) {
                STOP_AT(r, NEXT_PC());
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
            if (r != RunStatus::Running) STOP_AT(r, NEXT_PC());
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
            ENTER_FRAME(f, level, NEXT_PC(), Machine.CreatingProcesses ? table[0].base : b, t + 1,
                        newTop);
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
        // A return (RETURN_TO, loop.h) to the caller, or the end of the process.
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
        IO_CASE(Read, ExecRead(ip->A))
        IO_CASE(WriteString, ExecWriteString(ip->A))
        IO_CASE(Write, ExecWrite(ip->A))
        IO_CASE(WriteWidth, ExecWriteWidth(ip->A))
        IO_CASE(WriteRealFixed, ExecWriteRealFixed())
        IO_CASE(ReadLine, ExecReadLine())
        IO_CASE(WriteLine, ExecWriteLine())
        IO_CASE(SelectFile, ExecSelectFile(ip->A))
        IO_CASE(FileControl, ExecFileControl(ip->B, ip->A))

        // ---- Fused sequences ----------------------------------------------------
#include "interp/fused_cases.h"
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
}

#pragma GCC diagnostic pop

} // namespace

void SetRunTuning(RunTuning tuning) {
    Tuning = tuning;
}

void PrepareLoop() {
    DecodeProgram(Program, Tuning.Fuse);
    HandlersLinked = false;
}

void ContinueRun() {
    Run();
}

bool ContinueInterpret() {
    try {
        Run();
    } catch (const platform::InputPending &) {
        LeaveBeforeRead();
    }
    return Machine.Status == RunStatus::Running;
}
