// The standard functions and the case table search (functions.h).
#include "interp/functions.h"

#include <cstdlib>

namespace {

// RANDOM(n): uniform in 0..n; RANDOM(-1) is 0; below -1 there is no range.
bool RandomUpTo(int n, int &result) {
    // On false, result stays unset, so a caller must test the return value before it reads the
    // number.
    if (n < -1) return false;
    result = n < 0 ? 0 : RandomChoice(n);
    return true;
}

// ROUND and TRUNC: the integer r if it lies in the integer range.
bool RealToInt(double r, int &result) {
    // Written as a negated range test so that NaN fails too; it must precede the cast, which is
    // undefined for a value int cannot hold. ROUND of 32767.5 arrives as 32768 and is refused.
    if (!(r >= -32768.0 && r <= 32767.0)) return false;
    result = static_cast<int>(r);
    return true;
}

// c := r, unless r is beyond the range of reals.
RunStatus SetReal(Cell &c, double r) {
    if (RealOutOfRange(r)) return RunStatus::RealOverflow;
    c.SetReal(r);
    return RunStatus::Running;
}

// c := the integer of r, unless there is none.
RunStatus SetInteger(Cell &c, double r) {
    int n;
    if (!RealToInt(r, n)) return RunStatus::BadArgument;
    c.SetInt(n);
    return RunStatus::Running;
}

} // namespace

RunStatus StandardFunction(int fn, Cell &c) {
    switch (fn) {
        case FnAbsInt: c.SetInt(std::abs(c.Int())); break;
        case FnAbsReal: c.SetReal(std::fabs(c.Real())); break;
        case FnSqrInt: c.SetInt(c.Int() * c.Int()); break;
        case FnSqrReal: return SetReal(c, c.Real() * c.Real());
        // The bit test gives 1 for negative odd numbers as well, where -3 % 2 would give -1.
        case FnOdd: c.SetInt(c.Int() & 1); break;
        case FnChr:
            // Only the range is checked: the cell already holds the character's code.
            if (c.Int() < 0 || c.Int() > 63) return RunStatus::InvalidIndex;
            break;
        case FnOrd: break;
        case FnSucc: c.SetInt(c.Int() + 1); break;
        case FnPred: c.SetInt(c.Int() - 1); break;
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        case FnRound: return SetInteger(c, std::round(c.Real()));
        case FnTrunc: return SetInteger(c, std::trunc(c.Real()));
        case FnSin: c.SetReal(std::sin(c.Real())); break;
        case FnCos: c.SetReal(std::cos(c.Real())); break;
        case FnExp: return SetReal(c, std::exp(c.Real()));
        case FnLn:
            // The negated test also stops NaN.
            if (!(c.Real() > 0)) return RunStatus::BadArgument;
            c.SetReal(std::log(c.Real()));
            break;
        case FnSqrt:
            if (!(c.Real() >= 0)) return RunStatus::BadArgument;
            c.SetReal(std::sqrt(c.Real()));
            break;
        case FnArctan: c.SetReal(std::atan(c.Real())); break;
        case FnRandom: {
            int n;
            if (!RandomUpTo(c.Int(), n)) return RunStatus::BadArgument;
            // The draw can itself change the machine's status, so this comes before the cell is
            // overwritten.
            if (Machine.Status != RunStatus::Running) return RunStatus::ReplayStopped;
            c.SetInt(n);
            break;
        }
        default: break;
    }
    return RunStatus::Running;
}

RunStatus CaseTarget(int k, int v, int &target) {
    const auto &code = Tables.CodeTable;
    // The table is pairs: a CaseLabel whose y is the label's value, then an entry whose y is the
    // target. With labels 3 at k = 10 and 7 at 12, v = 7 takes code[13].y. The first match wins,
    // and any other operation in a label's place ends the search.
    for (;; k += 2) {
        // The unsigned cast turns a negative k into a huge one, so one test covers both ends.
        if (static_cast<unsigned>(k) > CodeMax) return RunStatus::BadCodeIndex;
        if (code[k].op != static_cast<int8_t>(Opcode::CaseLabel)) return RunStatus::UndefinedCase;
        if (code[k].y == v) {
            if (k + 1 > CodeMax) return RunStatus::BadCodeIndex;
            target = code[k + 1].y;
            return RunStatus::Running;
        }
    }
}
