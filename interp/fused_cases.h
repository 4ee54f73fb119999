// The handlers of the fused operations (fused.h), one per row, included into
// the dispatch of the run loop (interpret.cpp), whose registers and macros
// they use.
//
// A handler runs its parts at once only when none of them can fail or end the
// grant: the grant covers the parts after the first, the pushes find room
// below the limit, every address read or written is a cell of the stack, and
// the result is one the parts would produce. Otherwise it goes to the plain
// handler of its first part, and the parts follow step by step. The stores a
// handler makes before it gives up are those its first parts would make
// again. Every operation starts with the top in 2..2200 (the fetch check,
// which the fast steps keep).

// The number of parts of fused operation `name`, from its row.
#define PARTS(name) (std::integral_constant<int, FusedLength(DecodedOp::name)>::value)
// The grant does not cover the parts after the first.
#define UNGRANTED(name) (left < PARTS(name) - 1)
// After the last part, or a jump from it to code index k (in the code).
#define vmdone(name) vmbreak_n(PARTS(name))
#define vmdone_jump(name, k) vmjump_n(PARTS(name), k)

// The first part of a fused operation with an operand: pushes the operand into
// s[t+1] as PushInt, LoadGlobal or LoadValueAt would, when the grant covers the
// parts of `name`, the top stays at least minTop and the parts' pushes find
// `room` cells below the limit; otherwise executes the part alone (FIRST_kind).
// A minTop of 2 or less needs no test.
#define BELOW(minTop) ((minTop) > 2 && t < (minTop))
#define FIRST_Const L_PushInt
#define FIRST_Global L_LoadGlobal
#define FIRST_Local L_LoadValueAt
#define OPERAND_Const(name, minTop, room)                                                          \
    if (UNGRANTED(name) || t + (room) > limit || BELOW(minTop)) goto L_PushInt;                    \
    s[t + 1] = BitsCell(ip->A);
#define OPERAND_Global(name, minTop, room)                                                         \
    if (UNGRANTED(name) || t + (room) > limit || BELOW(minTop)) goto L_LoadGlobal;                 \
    s[t + 1] = s[ip->A];
#define OPERAND_Local(name, minTop, room)                                                          \
    {                                                                                              \
        int a_ = P->display[ip->B] + ip->A;                                                        \
        if (UNGRANTED(name) || t + (room) > limit || BELOW(minTop) || !ValidAddress(a_))           \
            goto L_LoadValueAt;                                                                    \
        s[t + 1] = s[a_];                                                                          \
    }

// Operand and operation: s[t] := s[t] op operand.
#define OPERAND_OP(kind, op, expr)                                                                 \
    vmcase(kind##op) {                                                                             \
        OPERAND_##kind(kind##op, 0, 1);                                                            \
        int l = s[t].Int(), r = s[t + 1].Int();                                                    \
        s[t].SetInt(expr);                                                                         \
        vmdone(kind##op);                                                                          \
    }
// The same for DIV and MOD, which a zero divisor stops (in their own part).
#define OPERAND_DIVIDE(kind, op, sym)                                                              \
    vmcase(kind##op) {                                                                             \
        OPERAND_##kind(kind##op, 0, 1);                                                            \
        int l = s[t].Int(), r = s[t + 1].Int();                                                    \
        if (r == 0) goto FIRST_##kind;                                                             \
        s[t].SetInt(l sym r);                                                                      \
        vmdone(kind##op);                                                                          \
    }
// Operand, comparison and JumpIfFalseTo.
#define OPERAND_COMPARE_JUMP(kind, op, sym)                                                        \
    vmcase(kind##op##Jump) {                                                                       \
        OPERAND_##kind(kind##op##Jump, 3, 1);                                                      \
        bool c_ = s[t].Int() sym s[t + 1].Int();                                                   \
        s[t].SetInt(c_);                                                                           \
        --t;                                                                                       \
        if (!c_) vmdone_jump(kind##op##Jump, ip[2].A);                                             \
        vmdone(kind##op##Jump);                                                                    \
    }
// Variable, constant, comparison and JumpIfFalseTo.
#define VARIABLE_CONST_JUMP(kind, op, sym)                                                         \
    vmcase(kind##Const##op##Jump) {                                                                \
        OPERAND_##kind(kind##Const##op##Jump, 0, 2);                                               \
        s[t + 2] = BitsCell(ip[1].A);                                                              \
        bool c_ = s[t + 1].Int() sym s[t + 2].Int();                                               \
        s[t + 1].SetInt(c_);                                                                       \
        if (!c_) vmdone_jump(kind##Const##op##Jump, ip[3].A);                                      \
        vmdone(kind##Const##op##Jump);                                                             \
    }
// Local variable, constant and an integer operation on them.
#define LOCAL_CONST_OP(op, expr)                                                                   \
    vmcase(LocalConst##op) {                                                                       \
        OPERAND_Local(LocalConst##op, 0, 2);                                                       \
        s[t + 2] = BitsCell(ip[1].A);                                                              \
        int l = s[t + 1].Int(), r = s[t + 2].Int();                                                \
        s[++t].SetInt(expr);                                                                       \
        vmdone(LocalConst##op);                                                                    \
    }
// A comparison of the two top cells and JumpIfFalseTo.
#define COMPARE_JUMP(op, sym)                                                                      \
    vmcase(op##Jump) {                                                                             \
        if (UNGRANTED(op##Jump) || t < 4) goto L_##op;                                             \
        --t;                                                                                       \
        bool c_ = s[t].Int() sym s[t + 1].Int();                                                   \
        s[t].SetInt(c_);                                                                           \
        --t;                                                                                       \
        if (!c_) vmdone_jump(op##Jump, ip[1].A);                                                   \
        vmdone(op##Jump);                                                                          \
    }
// A global real operand and a real operation; a result out of the range of
// reals leaves it to the parts.
#define GLOBAL_REAL_OP(op, sym)                                                                    \
    vmcase(GlobalReal##op) {                                                                       \
        if (UNGRANTED(GlobalReal##op) || t >= limit) goto L_LoadGlobal;                            \
        s[t + 1] = s[ip->A];                                                                       \
        double r = s[t + 1].Real(), v = s[t].Real() sym r;                                         \
        if (RealOutOfRange(v)) goto L_LoadGlobal;                                                  \
        s[t].SetReal(v);                                                                           \
        vmdone(GlobalReal##op);                                                                    \
    }
// PushInt a; LoadGlobal b; PushInt c; IntAdd|IntSubtract; Store, with the
// parts' stores in their order.
#define ASSIGN_GLOBAL_OP(name, sym)                                                                \
    vmcase(name) {                                                                                 \
        if (UNGRANTED(name) || t + 3 > limit) goto L_PushInt;                                      \
        s[t + 1] = BitsCell(ip->A);                                                                \
        s[t + 2] = s[ip[1].A];                                                                     \
        s[t + 3] = BitsCell(ip[2].A);                                                              \
        s[t + 2].SetInt(s[t + 2].Int() sym s[t + 3].Int());                                        \
        s[ip->A] = s[t + 2];                                                                       \
        vmdone(name);                                                                              \
    }
// LoadAddressAt x,a; LoadValueAt y,c; Store, with the parts' stores in their
// order: s[display[x] + a] := s[display[y] + c]; then `next`.
#define ASSIGN_LOCAL(name, next)                                                                   \
    vmcase(name) {                                                                                 \
        const DecodedInstruction &v = ip[1];                                                       \
        int dst = P->display[ip->B] + ip->A, src = P->display[v.B] + v.A;                          \
        if (UNGRANTED(name) || t + 2 > limit || !ValidAddress(src) || !ValidAddress(dst))          \
            goto L_LoadAddressAt;                                                                  \
        s[t + 1].SetInt(dst);                                                                      \
        s[t + 2] = s[src];                                                                         \
        s[dst] = s[t + 2];                                                                         \
        next;                                                                                      \
    }
// MarkFrame, an argument (ARG, which pushes it above the header and may fail
// to the plain parts), and the Call of the frame marked. The decoder made sure
// that the routine's facts are usable and its frame holds the header, so the
// frame's end t + Vsze passes the Call's checks once it passes MarkFrame's.
// While processes are created no step is granted, so the grant keeps the
// creation's Calls from here.
#define MARK_CALL(name, ARG)                                                                       \
    vmcase(name) {                                                                                 \
        if (UNGRANTED(name) || t + ip->A > limit || !P->active) goto L_MarkFrame;                  \
        int f = t + 1, top = t + FrameHeaderSize;                                                  \
        const RoutineFacts &r = routines[ip->B];                                                   \
        s[f + FrameDynamic].SetInt(ip->C - 1);                                                     \
        s[f + FrameRoutine].SetInt(ip->B);                                                         \
        ARG;                                                                                       \
        ENTER_FRAME(f, r.Level, ip[PARTS(name) - 1].C, b, top + 1, t + ip->C);                     \
        vmdone_jump(name, r.Entry);                                                                \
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

// ---- The handlers, in the order of the rows ------------------------------------

ASSIGN_GLOBAL_OP(AssignAddConst, +)
ASSIGN_GLOBAL_OP(AssignSubtractConst, -)
vmcase(AssignConst) {
    if (UNGRANTED(AssignConst) || t + 2 > limit) goto L_PushInt;
    s[t + 1] = BitsCell(ip->A);
    s[t + 2] = BitsCell(ip[1].A);
    s[ip->A] = s[t + 2];
    vmdone(AssignConst);
}
vmcase(PushIndexGlobalLoad) {
    // PushInt a; LoadGlobal i; IndexIn; Dereference.
    const DecodedInstruction &e = ip[2];
    if (UNGRANTED(PushIndexGlobalLoad) || t + 2 > limit) goto L_PushInt;
    s[t + 1] = BitsCell(ip->A);
    s[t + 2] = s[ip[1].A];
    int i = s[t + 2].Int();
    int a = ElementAddress(s[t + 1].Int(), i, e);
    if (i < e.B || i > e.C || !ValidAddress(a)) goto L_PushInt;
    ++t;
    s[t].SetInt(a);
    s[t] = s[a];
    vmdone(PushIndexGlobalLoad);
}
vmcase(PushIndexGlobal) {
    // PushInt a; LoadGlobal i; IndexIn.
    const DecodedInstruction &e = ip[2];
    if (UNGRANTED(PushIndexGlobal) || t + 2 > limit) goto L_PushInt;
    s[t + 1] = BitsCell(ip->A);
    s[t + 2] = s[ip[1].A];
    int i = s[t + 2].Int();
    if (i < e.B || i > e.C) goto L_PushInt;
    ++t;
    ELEMENT_ADDRESS(e, i);
    vmdone(PushIndexGlobal);
}
vmcase(IndexGlobal) {
    // LoadGlobal i; IndexIn.
    const DecodedInstruction &e = ip[1];
    Cell v = s[ip->A];
    int i = v.Int();
    if (UNGRANTED(IndexGlobal) || t >= limit || i < e.B || i > e.C) goto L_LoadGlobal;
    s[t + 1] = v;
    ELEMENT_ADDRESS(e, i);
    vmdone(IndexGlobal);
}
ASSIGN_LOCAL(AssignLocalJump, vmdone_jump(AssignLocalJump, ip[3].A))
ASSIGN_LOCAL(AssignLocal, vmdone(AssignLocal))
VARIABLE_CONST_JUMP(Global, IntEqual, ==)
VARIABLE_CONST_JUMP(Local, IntEqual, ==)
VARIABLE_CONST_JUMP(Local, IntNotEqual, !=)
VARIABLE_CONST_JUMP(Local, IntLess, <)
VARIABLE_CONST_JUMP(Global, IntLessEqual, <=)
VARIABLE_CONST_JUMP(Global, IntGreater, >)
VARIABLE_CONST_JUMP(Local, IntGreater, >)
VARIABLE_CONST_JUMP(Global, IntGreaterEqual, >=)
LOCAL_CONST_OP(IntAdd, l + r)
LOCAL_CONST_OP(IntSubtract, l - r)
OPERAND_OP(Const, IntAdd, l + r)
OPERAND_OP(Global, IntAdd, l + r)
OPERAND_OP(Local, IntAdd, l + r)
OPERAND_OP(Const, IntSubtract, l - r)
OPERAND_OP(Local, IntSubtract, l - r)
OPERAND_OP(Const, IntMultiply, l *r)
OPERAND_DIVIDE(Const, IntDivide, /)
OPERAND_DIVIDE(Const, IntModulo, %)
OPERAND_DIVIDE(Local, IntModulo, %)
OPERAND_COMPARE_JUMP(Const, IntEqual, ==)
OPERAND_OP(Const, IntEqual, l == r)
OPERAND_COMPARE_JUMP(Local, IntEqual, ==)
OPERAND_COMPARE_JUMP(Const, IntNotEqual, !=)
OPERAND_COMPARE_JUMP(Local, IntNotEqual, !=)
OPERAND_OP(Const, IntLess, l < r)
OPERAND_COMPARE_JUMP(Local, IntLess, <)
OPERAND_COMPARE_JUMP(Local, IntLessEqual, <=)
OPERAND_OP(Local, IntLessEqual, l <= r)
OPERAND_COMPARE_JUMP(Const, IntGreater, >)
OPERAND_COMPARE_JUMP(Local, IntGreater, >)
GLOBAL_REAL_OP(Add, +)
GLOBAL_REAL_OP(Multiply, *)
COMPARE_JUMP(IntNotEqual, !=)
COMPARE_JUMP(IntGreater, >)
vmcase(PushIntGlobal) {
    if (UNGRANTED(PushIntGlobal) || t + 2 > limit) goto L_PushInt;
    s[t + 1] = BitsCell(ip->A);
    s[t + 2] = s[ip[1].A];
    t += 2;
    vmdone(PushIntGlobal);
}
MARK_CALL(MarkCall, ARG_NONE)
MARK_CALL(MarkCallLocalConstIntAdd, ARG_LOCAL_CONST(+))
MARK_CALL(MarkCallLocalConstIntSubtract, ARG_LOCAL_CONST(-))
MARK_CALL(MarkCallGlobal, ARG_PUSH(s[ip[1].A]))
vmcase(CallKnown) {
    // The routine that the frame names, as the decoder resolved it; anything
    // unusual goes the checked way from the start. A process that starts
    // here is not active yet: its Call goes the checked way too, which makes
    // it active and ready.
    int f = t - ip->A;
    if (!ValidFrameBase(f) || Machine.CreatingProcesses || !P->active) goto L_Call;
    int id = s[f + FrameRoutine].Int();
    if (static_cast<unsigned>(id) > IdentMax) goto L_Call;
    int level = routines[id].Level, entry = routines[id].Entry;
    int newTop = s[f + FrameDynamic].Int() + f;
    if (level == 0 || newTop > limit || !TopInRange(newTop)) goto L_Call;
    ENTER_FRAME(f, level, ip->C, b, t + 1, newTop);
    vmjump_n(1, entry);
}

#undef PARTS
#undef UNGRANTED
#undef vmdone
#undef vmdone_jump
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
#undef COMPARE_JUMP
#undef GLOBAL_REAL_OP
#undef ASSIGN_GLOBAL_OP
#undef ASSIGN_LOCAL
#undef MARK_CALL
#undef ARG_NONE
#undef ARG_PUSH
#undef ARG_LOCAL_ADDRESS
#undef ARG_LOCAL_CONST
