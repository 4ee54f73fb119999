#include "compiler/scanner.h"

#include <array>
#include <cmath>
#include <string>

#include "compiler/source.h"
#include "platform/console.h"

namespace {

enum CharKind : uint8_t { UpperLetter, LowerLetter, Digit, Special, Illegal };

// Whatever is not named below stays Illegal, including tabs, double quotes and all codes from 128
// up.
constexpr std::array<CharKind, 256> MakeCharClass() {
    std::array<CharKind, 256> k{};
    for (CharKind &c : k)
        c = Illegal;
    for (int c = 'A'; c <= 'Z'; ++c)
        k[static_cast<size_t>(c)] = UpperLetter;
    for (int c = 'a'; c <= 'z'; ++c)
        k[static_cast<size_t>(c)] = LowerLetter;
    for (int c = '0'; c <= '9'; ++c)
        k[static_cast<size_t>(c)] = Digit;
    // The blank counts as Special so that it ends a word. The underscore is Special as well, which
    // is why ScanWord has to accept it by name.
    for (char c : std::string_view(" $'()*+,-./:;<=>[]^_{}"))
        k[static_cast<unsigned char>(c)] = Special;
    return k;
}

constexpr std::array<CharKind, 256> CharClass = MakeCharClass();

// Tokens of the single-character symbols, indexed from the blank (32) to "]" (93).
constexpr int SpecialFirst = ' ';
constexpr int SpecialLast = ']';

// Characters without an entry keep symbol 0, SymIntConst. GetSymbol may therefore index this table
// only with characters that are set here.
constexpr std::array<Symbol, SpecialLast - SpecialFirst + 1> MakeSpecialSymbols() {
    std::array<Symbol, SpecialLast - SpecialFirst + 1> s{};
    auto set = [&s](char c, Symbol sym) { s[static_cast<size_t>(c - SpecialFirst)] = sym; };
    set('+', SymPlus);
    set('-', SymMinus);
    set('*', SymTimes);
    set('/', SymSlash);
    set('(', SymLParen);
    set(')', SymRParen);
    set('=', SymEqual);
    set(',', SymComma);
    set('[', SymLBracket);
    set(']', SymRBracket);
    set(';', SymSemicolon);
    return s;
}

constexpr std::array<Symbol, SpecialLast - SpecialFirst + 1> SpecialSymbols = MakeSpecialSymbols();

struct Keyword {
    std::string_view word;
    Symbol symbol;
};

// The reserved words, in ascending order of their blank-filled text; the
// binary search in ScanWord depends on it.
constexpr std::array<Keyword, 30> KeywordTable{{
    {"", SymIdent}, // index 0 unused
    {"AND", SymAnd},         {"ARRAY", SymArray},
    {"BEGIN", SymBegin},     {"CASE", SymCase},
    {"COBEGIN", SymBegin},   {"COEND", SymEnd},
    {"CONST", SymConst},     {"DIV", SymDiv},
    {"DO", SymDo},           {"DOWNTO", SymDownto},
    {"ELSE", SymElse},       {"END", SymEnd},
    {"FOR", SymFor},         {"FUNCTION", SymFunction},
    {"IF", SymIf},           {"MOD", SymMod},
    {"NOT", SymNot},         {"OF", SymOf},
    {"OR", SymOr},           {"PROCEDURE", SymProcedure},
    {"PROGRAM", SymProgram}, {"RECORD", SymRecord},
    {"REPEAT", SymRepeat},   {"THEN", SymThen},
    {"TO", SymTo},           {"TYPE", SymType},
    {"UNTIL", SymUntil},     {"VAR", SymVar},
    {"WHILE", SymWhile},
}};

// Compares a name with a word as ten-character blank-filled texts, by code.
constexpr int CompareWord(const Name10 &name, std::string_view word) {
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(name[i]);
        // Blanks stand in past the end of the word, so DO sorts before DOWNTO: at the third
        // character a blank (32) meets W (87).
        unsigned char b = i < word.size() ? static_cast<unsigned char>(word[i]) : ' ';
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// Checks neighbouring pairs from entries 1 and 2 on, since entry 0 is only a placeholder. An equal
// pair fails too, so a duplicate or misplaced keyword stops the build.
constexpr bool KeywordsAscending() {
    for (size_t i = 2; i < KeywordTable.size(); ++i) {
        Name10 prev{};
        for (size_t j = 0; j < prev.size(); ++j)
            prev[j] = j < KeywordTable[i - 1].word.size() ? KeywordTable[i - 1].word[j] : ' ';
        if (CompareWord(prev, KeywordTable[i].word) >= 0) return false;
    }
    return true;
}
static_assert(KeywordsAscending());

// The largest exponent digits kept; a longer exponent is far outside the real
// range either way.
constexpr int ExponentCap = 100000;
// Magnitudes at or above this round beyond the largest real of the object file.
const double RealOverflow = std::ldexp(1.0, 127) - std::ldexp(1.0, 86);
// The smallest positive real of the object file; smaller magnitudes read as 0.
const double RealSmallest = std::ldexp(1.0, 1 - 129);

inline CharKind KindOf(unsigned char c) {
    return CharClass[c];
}
inline bool IsDigit(unsigned char c) {
    return KindOf(c) == Digit;
}
inline int DigitValue(unsigned char c) {
    return c - '0';
}

// Identifier or reserved word: CurChar is a letter.
void ScanWord() {
    ScannerState &s = Scanner;
    s.CurIdent.fill(' ');
    size_t k = 0;
    do {
        if (k < s.CurIdent.size()) {
            unsigned char c = Source.CurChar;
            if (KindOf(c) == LowerLetter) c = static_cast<unsigned char>(c - 'a' + 'A');
            s.CurIdent[k++] = static_cast<char>(c);
        }
        NextChar();
    } while (Source.CurChar == '_' ||
             (KindOf(Source.CurChar) != Special && KindOf(Source.CurChar) != Illegal));
    int i = 1, j = static_cast<int>(KeywordTable.size()) - 1, m = 0;
    do {
        m = (i + j) / 2;
        int cmp = CompareWord(s.CurIdent, KeywordTable[static_cast<size_t>(m)].word);
        if (cmp <= 0) j = m - 1;
        if (cmp >= 0) i = m + 1;
    } while (i <= j);
    s.CurSymbol = i - 1 > j ? KeywordTable[static_cast<size_t>(m)].symbol : SymIdent;
}

// The exponent after "E": adds its signed value to e; error 40 without digits.
void ReadExponent(int &e) {
    NextChar();
    int sign = 1;
    if (Source.CurChar == '+') {
        NextChar();
    } else if (Source.CurChar == '-') {
        NextChar();
        sign = -1;
    }
    if (!IsDigit(Source.CurChar)) {
        ReportError(40);
        return;
    }
    int s = 0;
    do {
        s = s * 10 + DigitValue(Source.CurChar);
        if (s > ExponentCap) s = ExponentCap;
        NextChar();
    } while (IsDigit(Source.CurChar));
    e += sign * s;
}

// Scales RealValue by 10^e; k is the number of integer digits.
void ApplyScale(int k, int e) {
    // These two limits also bound the loop below: with k from 0 to 7, e lies between -85 and 77,
    // so the powers of ten stay finite in a double.
    if (k + e > 77) {
        ReportError(21);
        return;
    }
    if (k + e < -78) {
        Scanner.RealValue = 0.0;
        return;
    }
    int s = e < 0 ? -e : e;
    double t = 1.0, d = 10.0;
    // Raises ten by repeated squaring, keeping t * d^s equal to 10^|e|. For s = 5, t becomes 10
    // and s 4; two squarings make d 10^4 and s 1; then t is 10^5. The outer test must catch s = 0,
    // because the inner loop would never leave it.
    while (s != 0) {
        while (s % 2 == 0) {
            s /= 2;
            d *= d;
        }
        s -= 1;
        t *= d;
    }
    // A negative e divides by the positive power, which avoids the rounding of a factor such as
    // 0.1: 12.5 is read as 125 / 10.
    if (e >= 0)
        Scanner.RealValue *= t;
    else
        Scanner.RealValue /= t;
}

// A real literal must lie in the range of the object file's reals: a larger
// one is too large (error 21, value 0), a smaller one reads as 0.
void CheckRealRange() {
    double a = std::fabs(Scanner.RealValue);
    // The negated comparison also catches infinity and NaN.
    if (!(a < RealOverflow)) {
        ReportError(21);
        Scanner.RealValue = 0.0;
    } else if (a < RealSmallest) {
        Scanner.RealValue = 0.0;
    }
}

// Number: CurChar is a digit.
void ScanNumber() {
    ScannerState &s = Scanner;
    int k = 0;
    int32_t value = 0;
    s.CurSymbol = SymIntConst;
    do {
        if (value <= 32767) value = value * 10 + DigitValue(Source.CurChar);
        ++k;
        NextChar();
    } while (IsDigit(Source.CurChar));
    if (k > 7 || value > 32767) {
        ReportError(21);
        value = 0;
        k = 0;
    }
    s.IntValue = static_cast<int16_t>(value);
    int e = 0;
    if (Source.CurChar == '.') {
        NextChar();
        if (Source.CurChar == '.') {
            Source.CurChar = ':'; // 1..10: the next token is the colon that stands for ".."
            return;
        }
        s.CurSymbol = SymRealConst;
        s.RealValue = value;
        while (IsDigit(Source.CurChar)) {
            --e;
            s.RealValue = s.RealValue * 10.0 + DigitValue(Source.CurChar);
            NextChar();
        }
        if (e == 0) ReportError(40);
        if (Source.CurChar == 'E') ReadExponent(e);
        if (e != 0) ApplyScale(k, e);
        CheckRealRange();
    } else if (Source.CurChar == 'E') {
        s.CurSymbol = SymRealConst;
        s.RealValue = value;
        ReadExponent(e);
        if (e != 0) ApplyScale(k, e);
        CheckRealRange();
    }
}

// Quoted literal: CurChar is the opening quote.
void ScanQuoted() {
    ScannerState &s = Scanner;
    int k = 0;
    for (;;) {
        NextChar();
        if (Source.CurChar == '\'') {
            NextChar();
            if (Source.CurChar != '\'') break; // a doubled quote stands for one quote
        }
        if (Tables.StringTop + k >= StringMax) FatalTableOverflow(TableStrings);
        Tables.StringTable[static_cast<size_t>(Tables.StringTop + k)] =
            static_cast<char>(Source.CurChar);
        ++k;
        if (Source.Column == 1) { // not closed on its line
            k = 0;
            break;
        }
    }
    if (k == 1) {
        s.CurSymbol = SymCharConst;
        s.IntValue =
            static_cast<unsigned char>(Tables.StringTable[static_cast<size_t>(Tables.StringTop)]);
    } else if (k == 0) {
        ReportError(38);
        s.CurSymbol = SymCharConst;
        s.IntValue = 0;
    } else {
        s.CurSymbol = SymString;
        s.IntValue = static_cast<int16_t>(Tables.StringTop);
        s.StringLength = static_cast<int16_t>(k);
        Tables.StringTop += k;
    }
}

// A character that begins no token: error 24 and its code.
void IllegalCharacter() {
    unsigned char c = Source.CurChar;
    NextChar();
    ReportError(24);
    platform::ConWrite(" char is :: ");
    platform::ConWriteLine(std::to_string(c));
}

// With CurChar after a token's first character: the two-character token when
// CurChar is second (which is then consumed), otherwise the one-character one.
void ChooseByNext(unsigned char second, Symbol two, Symbol one) {
    if (Source.CurChar == second) {
        Scanner.CurSymbol = two;
        NextChar();
    } else {
        Scanner.CurSymbol = one;
    }
}

void ScanPair(unsigned char second, Symbol two, Symbol one) {
    NextChar();
    ChooseByNext(second, two, one);
}

} // namespace

void GetSymbol() {
    ScannerState &s = Scanner;
    for (;;) {
        while (Source.CurChar == ' ')
            NextChar();
        unsigned char c = Source.CurChar;
        switch (KindOf(c)) {
            case Illegal: IllegalCharacter(); continue;
            case UpperLetter:
            case LowerLetter: ScanWord(); return;
            case Digit: ScanNumber(); return;
            case Special: break;
        }
        switch (c) {
            case ':': ScanPair('=', SymAssign, SymColon); return;
            case '<':
                NextChar();
                if (Source.CurChar == '>') {
                    s.CurSymbol = SymNotEqual;
                    NextChar();
                } else {
                    ChooseByNext('=', SymLessEqual, SymLess);
                }
                return;
            case '>': ScanPair('=', SymGreaterEqual, SymGreater); return;
            case '.': ScanPair('.', SymColon, SymPeriod); return;
            case '\'': ScanQuoted(); return;
            case '(':
                NextChar();
                if (Source.CurChar != '*') {
                    s.CurSymbol = SymLParen;
                    return;
                }
                NextChar();
                for (;;) { // inside "(* ... *)"
                    while (Source.CurChar != '*')
                        NextChar();
                    NextChar();
                    if (Source.CurChar == ')') break;
                }
                NextChar();
                continue;
            case '{':
                do
                    NextChar();
                while (Source.CurChar != '}');
                NextChar();
                continue;
            case '}': IllegalCharacter(); continue; // a stray comment end
            case '$':
            case '^':
            case '_':
                ReportError(24);
                platform::ConWriteLine(" [ $!@\\^_?\"&%  ]");
                NextChar();
                continue;
            default: // + - * / ) = , [ ] ;
                s.CurSymbol = SpecialSymbols[static_cast<size_t>(c - SpecialFirst)];
                NextChar();
                return;
        }
    }
}
