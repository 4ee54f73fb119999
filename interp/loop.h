// The vocabulary of the run loop (interpret.cpp) and of its fused cases
// (fused_cases.h): the two forms of the dispatch, the macros over the loop's
// registers (the locals s, code, ip, t, b, limit, P, cur, pc, left ...), the
// ends of a step, and the repeated shapes of the operations. Only
// interpret.cpp includes it; the macros are meant for its Run alone.
#pragma once

#include <cstdint>

#include "interp/decode.h"
#include "interp/machine.h"

// Threaded dispatch (computed goto) where the compiler has it, else a switch.
#if defined(__GNUC__) && !defined(HALVIC_SWITCH_DISPATCH)
#define HALVIC_THREADED 1
#else
#define HALVIC_THREADED 0
#endif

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

// The dispatch: threaded, each entry holding its handler's address, or a
// switch over the decoded operations.
#if HALVIC_THREADED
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
// Stops the run with status r and pc p.
#define STOP_AT(r, p)                                                                              \
    do {                                                                                           \
        Machine.Status = (r);                                                                      \
        pc = (p);                                                                                  \
        goto stop;                                                                                 \
    } while (0)
#define FAIL_AT(status, p) STOP_AT(RunStatus::status, p)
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
        Pending = {t, steps, left, budget, sliceCounts};                                           \
        call;                                                                                      \
        t = P->top, b = P->base;                                                                   \
        if (Machine.Status != RunStatus::Running) {                                                \
            pc = NEXT_PC();                                                                        \
            goto stop;                                                                             \
        }                                                                                          \
    } while (0)
// An input/output operation, which may move the top.
#define IO_CASE(name, call)                                                                        \
    vmcase(name) {                                                                                 \
        CALL_OUT(call);                                                                            \
        vmbreak_moved;                                                                             \
    }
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
// DIV and MOD, which a zero divisor stops; in int, -32768 DIV -1 is 32768,
// which wraps to -32768.
#define INT_DIVIDE(sym)                                                                            \
    {                                                                                              \
        int l = s[t - 1].Int(), r = s[t].Int();                                                    \
        --t;                                                                                       \
        if (r == 0) FAIL(DivideByZero);                                                            \
        s[t].SetInt(l sym r);                                                                      \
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
// Enters the routine at `level` with its frame at f: the display entry above
// the level, the frame's return address, static and dynamic links, locals
// from cell `from` up to newTop set to 0, and the registers.
#define ENTER_FRAME(f, level, returnTo, link, from, newTop)                                        \
    do {                                                                                           \
        int f_ = (f), level_ = (level);                                                            \
        intptr_t from_ = (from), newTop_ = (newTop);                                               \
        P->display[level_ + 1] = Wrap16(f_);                                                       \
        s[f_ + FrameReturn].SetInt(returnTo);                                                      \
        s[f_ + FrameStatic].SetInt(P->display[level_]);                                            \
        s[f_ + FrameDynamic].SetInt(link);                                                         \
        for (intptr_t k_ = from_; k_ <= newTop_; ++k_)                                             \
            s[k_].SetInt(0);                                                                       \
        b = f_;                                                                                    \
        t = newTop_;                                                                               \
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

// s[t] := the address of element i of the array at s[t] (IndexIn at entry e),
// when i is in its bounds; the parts before IndexIn pushed i into s[t+1].
#define ELEMENT_ADDRESS(e, i) s[t].SetInt(ElementAddress(s[t].Int(), i, e))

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
