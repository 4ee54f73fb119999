// The scanner: tokens, numbers, literals, comments and illegal characters.
#include <cstdio>
#include <string>
#include <vector>

#include "frontend_fixture.h"

namespace {

const char *const SymbolNames[SymbolCount] = {
    "int",   "real",  "char", "string", "+",     "-",      "*",        "div",       "/",
    "mod",   "not",   "and",  "or",     "=",     "<>",     ">",        ">=",        "<",
    "<=",    "(",     ")",    "[",      "]",     ",",      ";",        ".",         ":",
    ":=",    "const", "type", "var",    "array", "record", "function", "procedure", "program",
    "ident", "begin", "end",  "repeat", "until", "while",  "do",       "for",       "if",
    "then",  "else",  "case", "of",     "to",    "downto",
};

std::string Trimmed(const Name10 &n) {
    std::string s = Name10Text(n);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The current token as text: its kind and, where it has one, its value.
std::string Describe() {
    const ScannerState &s = Scanner;
    std::string d = SymbolNames[s.CurSymbol];
    char buf[40];
    switch (s.CurSymbol) {
        case SymIntConst:
        case SymCharConst: d += ' ', d += std::to_string(s.IntValue); break;
        case SymRealConst:
            std::snprintf(buf, sizeof buf, " %.12g", s.RealValue);
            d += buf;
            break;
        case SymString:
            d += ' ';
            d.append(&Tables.StringTable[static_cast<size_t>(s.IntValue)],
                     static_cast<size_t>(s.StringLength));
            break;
        case SymPlus:
        case SymMinus:
        case SymTimes:
        case SymSlash: break;
        default:
            // Identifiers and reserved words carry their text.
            if (s.CurSymbol < SymEqual || s.CurSymbol >= SymConst)
                d += ' ', d += Trimmed(s.CurIdent);
    }
    return d;
}

class Scanning : public FrontEnd {
  protected:
    // Every token of text, up to the end of the source.
    std::vector<std::string> Tokens(const std::string &text) {
        Start(text);
        std::vector<std::string> tokens;
        bool ended = Ends([&] {
            for (;;) {
                GetSymbol();
                tokens.push_back(Describe());
            }
        });
        EXPECT_TRUE(ended);
        return tokens;
    }
};

using Strings = std::vector<std::string>;
using Numbers = std::vector<int>;

TEST_F(Scanning, TokenSequences) {
    struct Case {
        const char *text;
        Strings tokens;
        Numbers errors;
    } cases[] = {
        {"1..10", {"int 1", ":", "int 10"}, {}},
        {"1 .. 10", {"int 1", ":", "int 10"}, {}},
        {"x:=y", {"ident X", ":=", "ident Y"}, {}},
        {"< > <> <= >= = : . ( ) [ ] , ; + - * /",
         {"<", ">", "<>", "<=", ">=", "=", ":", ".", "(", ")", "[", "]", ",", ";", "+", "-", "*",
          "/"},
         {}},
        {"begin Begin BEGIN cobegin coend End",
         {"begin BEGIN", "begin BEGIN", "begin BEGIN", "begin COBEGIN", "end COEND", "end END"},
         {}},
        {"and array case const div do downto else for function if mod not of or procedure",
         {"and AND", "array ARRAY", "case CASE", "const CONST", "div DIV", "do DO", "downto DOWNTO",
          "else ELSE", "for FOR", "function FUNCTION", "if IF", "mod MOD", "not NOT", "of OF",
          "or OR", "procedure PROCEDURE"},
         {}},
        {"program record repeat then to type until var while",
         {"program PROGRAM", "record RECORD", "repeat REPEAT", "then THEN", "to TO", "type TYPE",
          "until UNTIL", "var VAR", "while WHILE"},
         {}},
        // Words next to keywords in the table's order are identifiers.
        {"an ends cobegins programs w z0",
         {"ident AN", "ident ENDS", "ident COBEGINS", "ident PROGRAMS", "ident W", "ident Z0"},
         {}},
        {"Counter_of_items COUNTER_OF_xyz", {"ident COUNTER_OF", "ident COUNTER_OF"}, {}},
        {"32767 32768 12345678 00000001", {"int 32767", "int 0", "int 0", "int 0"}, {21, 21, 21}},
        {"40000.0 4.0E4", {"real 0", "real 40000"}, {21}},
        {"12E3 2.5E-2 1.5E+1", {"real 12000", "real 0.025", "real 15"}, {}},
        {"1.E3  3. ", {"real 1000", "real 3"}, {40, 40}},
        {"1.5e3", {"real 1.5", "ident E3"}, {}},
        {"1E80  1E-90", {"real 1", "real 0"}, {21}},
        {"2E  7", {"real 2", "int 7"}, {40}},
        {"'A' '''' 'it''s' ''", {"char 65", "char 39", "string it's", "char 0"}, {38}},
        {"'a b'", {"string a b"}, {}},
        {"(* a * b *) x (**) y (* x **) z", {"ident X", "ident Y", "ident Z"}, {}},
        {"(*) still open *) w", {"ident W"}, {}},
        {"{ (* } v { a\nb } u", {"ident V", "ident U"}, {}},
        {"(* { *) t (\n* not a comment",
         {"ident T", "(", "*", "not NOT", "ident A", "ident COMMENT"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.tokens);
        EXPECT_EQ(RecordedErrors(), c.errors);
    }
}

TEST_F(Scanning, StringLiteralsAndTheStringsTable) {
    // A one-character literal reuses its slot; a string advances StringTop by its length.
    Start("'A' 'it''s' 'xy'");
    GetSymbol();
    EXPECT_EQ(Scanner.CurSymbol, SymCharConst);
    EXPECT_EQ(Tables.StringTop, 0);
    GetSymbol();
    EXPECT_EQ(Scanner.CurSymbol, SymString);
    EXPECT_EQ(Scanner.IntValue, 0);
    EXPECT_EQ(Scanner.StringLength, 4);
    EXPECT_EQ(Tables.StringTop, 4);
    GetSymbol();
    EXPECT_EQ(Scanner.IntValue, 4);
    EXPECT_EQ(Scanner.StringLength, 2);
    EXPECT_EQ(Tables.StringTop, 6);
    EXPECT_EQ(std::string(Tables.StringTable.data(), 6), "it'sxy");
    // Lower case and characters that are illegal outside a literal are kept.
    EXPECT_EQ(Tokens("'#aZ&'"), Strings{"string #aZ&"});
    EXPECT_EQ(RecordedErrors(), Numbers{});
}

TEST_F(Scanning, UnterminatedLiteralReportsAtTheNextLine) {
    // Line 0 is "'abc" (4 characters and a line end): CharBase of line 1 is 5,
    // and error 38 falls on its column 1: position 5 + 1 - 3 = 3.
    EXPECT_EQ(Tokens("'abc\nX"), (Strings{"char 0", "ident X"}));
    EXPECT_EQ(RecordedErrors(), Numbers{38});
    EXPECT_EQ(Errors.ErrorRecords[1].position, 3);
}

TEST_F(Scanning, IllegalCharacters) {
    struct Case {
        const char *text;
        const char *line;
    } cases[] = {
        {"#", " char is :: 35\n"},     {"&", " char is :: 38\n"},     {"\"", " char is :: 34\n"},
        {"}", " char is :: 125\n"}, // a "}" outside a comment
        {"$", " [ $!@\\^_?\"&%  ]\n"}, {"^", " [ $!@\\^_?\"&%  ]\n"}, {"_", " [ $!@\\^_?\"&%  ]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ClearOutput();
        EXPECT_EQ(Tokens(std::string("a ") + c.text + " b"), (Strings{"ident A", "ident B"}));
        EXPECT_EQ(RecordedErrors(), Numbers{24});
        EXPECT_NE(Output().find(c.line), std::string::npos) << Output();
    }
    // The list line is exactly 16 characters.
    EXPECT_EQ(std::string(" [ $!@\\^_?\"&%  ]").size(), 16u);
}

TEST_F(Scanning, ControlCharacterIsReportedAndStillIllegal) {
    // The tab draws error 60 from the reader (column 2) and error 24 from the
    // scanner after the advance (column 3), too close to be marked again.
    EXPECT_EQ(Tokens("a\tb"), (Strings{"ident A", "ident B"}));
    EXPECT_EQ(RecordedErrors(), Numbers{60});
    EXPECT_NE(Output().find(" char is :: 9\n"), std::string::npos);
}

TEST_F(Scanning, RealLiteralsBeyondTheRealRange) {
    struct Case {
        const char *text;
        const char *token;
        Numbers errors;
    } cases[] = {
        {"1E38", "real 1e+38", {}},
        {"2E38", "real 0", {21}},    // above about 1.7E38
        {"1E99999", "real 1", {21}}, // the exponent digits are capped, k + e > 77
        {"1E-99999", "real 0", {}},  // k + e < -78
        {"3E-39", "real 3e-39", {}}, // just above the smallest, about 2.94E-39
        {"1E-39", "real 0", {}},     // below the smallest
        // Digits beyond the real range whose value is within it.
        {"1.0000000000000000000000000000000000000000000", "real 1", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Strings tokens = Tokens(c.text);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0], c.token);
        EXPECT_EQ(RecordedErrors(), c.errors);
    }
}

TEST_F(Scanning, StringsTableFull) {
    // Five literals of 80 characters fill indices 0 to 399; the next character
    // stored would go to index 400.
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += "'" + std::string(80, 'a' + i) + "'\n";
    text += "'xy'\n";
    Start(text);
    for (int i = 0; i < 5; ++i)
        GetSymbol();
    EXPECT_EQ(Tables.StringTop, 400);
    EXPECT_TRUE(Ends([] { GetSymbol(); }));
    EXPECT_NE(Output().find("\nCOMPILER TABLE for STRINGS is too SMALL\n"), std::string::npos);
}

} // namespace
