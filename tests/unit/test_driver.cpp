// The command line, the Real6 format and the object file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/cmdline.h"
#include "driver/objfile.h"
#include "platform/console.h"
#include "platform/process.h"
#include "program/objimage.h"
#include "program/real6.h"
#include "program/tables.h"
#include "tests/unit/printers.h"
#include "tests/unit/temp_folder.h"

namespace {

// The outcome of one parse: usage is set when the parser ended the process instead of returning,
// and screen holds the text sent to the second output stream. The options themselves are not here;
// they stay in the global Options.
struct Parsed {
    bool usage = false;
    std::string screen;
};

// Runs the parser as a fresh process would, with console output captured, and turns a ProcessEnd
// into usage = true. Results land in the global Options, so a caller must check them before the
// next Parse resets them.
Parsed Parse(std::vector<const char *> args) {
    ResetOptions();
    // The parser expects argv[0] to be the program name, so the case's own arguments start at
    // index 1.
    args.insert(args.begin(), "halvic");
    Parsed p;
    std::string out;
    platform::ConUseStrings("", &out, &p.screen);
    try {
        ParseCommandLine(static_cast<int>(args.size()), args.data());
    } catch (const platform::ProcessEnd &e) {
        EXPECT_EQ(e.code, 0);
        p.usage = true;
    }
    platform::ConUseStandardStreams();
    // Nothing may reach standard output, even in the usage cases; the usage text belongs on the
    // screen stream.
    EXPECT_EQ(out, "");
    return p;
}

TEST(CommandLine, OptionsTable) {
    struct Case {
        // The first string is the source name and the second, if present, the option text. For
        // "-T150", T sets the trace flag and mode E, and the text from position 3, "150", becomes
        // the delay.
        std::vector<const char *> args;
        // The name is expected in upper case, with ".PAS" added when it has no extension, and cut
        // to 14 characters. "ABCDEFGHIJK" has 11, so adding ".PAS" makes 15 and the last S is
        // lost.
        const char *source;
        char mode;
        bool dump, symbols, trace, graphics;
        int delay;
    } cases[] = {
        {{"primes"}, "PRIMES.PAS", 'R', false, false, false, false, 0},
        {{"Primes.pas", "-c"}, "PRIMES.PAS", 'C', false, false, false, false, 0},
        {{"primes.p", "-r"}, "PRIMES.P", 'R', false, false, false, false, 0},
        {{"x", "-CM*"}, "X.PAS", 'C', true, true, false, false, 0},
        {{"x", "-e"}, "X.PAS", 'E', false, false, false, false, 0},
        {{"x", "-T"}, "X.PAS", 'E', false, false, true, false, 0},
        {{"x", "-T150"}, "X.PAS", 'E', false, false, true, false, 150},
        {{"x", "-g40"}, "X.PAS", 'E', false, false, false, true, 40},
        // R first, then T forces mode E; position 3 onwards is "T5", not a number.
        {{"x", "-RT5"}, "X.PAS", 'E', false, false, true, false, 0},
        // Letters after T or G are never read: C stays unread, only T's flag is set.
        {{"x", "-TC"}, "X.PAS", 'E', false, false, true, false, 0},
        {{"x", "-CT"}, "X.PAS", 'E', false, false, true, false, 0},
        {{"x", "-TG"}, "X.PAS", 'E', false, false, true, false, 0},
        {{"x", "-GT"}, "X.PAS", 'E', false, false, false, true, 0},
        // -MT25 reads "T25" from position 3, which is no number.
        {{"x", "-MT25"}, "X.PAS", 'E', false, true, true, false, 0},
        // The appended ".PAS" is cut away by the 14-character limit.
        {{"ABCDEFGHIJKLMN"}, "ABCDEFGHIJKLMN", 'R', false, false, false, false, 0},
        {{"abcdefghijklmnopq.pas"}, "ABCDEFGHIJKLMN", 'R', false, false, false, false, 0},
        {{"ABCDEFGHIJK"}, "ABCDEFGHIJK.PA", 'R', false, false, false, false, 0},
        // A dash alone names no option: the defaults stand.
        {{"x", "-"}, "X.PAS", 'R', false, false, false, false, 0},
        // Delays beyond the 16-bit range are clamped to it.
        {{"x", "-T99999"}, "X.PAS", 'E', false, false, true, false, 32767},
        {{"x", "-T-99999"}, "X.PAS", 'E', false, false, true, false, -32768},
        {{"x", "-T-5"}, "X.PAS", 'E', false, false, true, false, -5},
        {{"x", "-T1x"}, "X.PAS", 'E', false, false, true, false, 0},
        // Arguments after the second are ignored.
        {{"x", "-c", "junk"}, "X.PAS", 'C', false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        Parsed p = Parse(c.args);
        // Labels a failure with the option text, or with the source name when the case has no
        // option.
        std::string what = c.args.size() > 1 ? c.args[1] : c.args[0];
        // After a usage exit the option values mean nothing, so this stops the whole test rather
        // than comparing them.
        ASSERT_FALSE(p.usage) << what;
        EXPECT_EQ(Options.SourceName, c.source) << what;
        EXPECT_EQ(Options.RunMode, c.mode) << what;
        EXPECT_EQ(Options.OptDumpTables, c.dump) << what;
        EXPECT_EQ(Options.OptSymbolList, c.symbols) << what;
        EXPECT_EQ(Options.OptTrace, c.trace) << what;
        EXPECT_EQ(Options.OptGraphics, c.graphics) << what;
        EXPECT_EQ(Options.SwapDelay, c.delay) << what;
    }
}

TEST(CommandLine, UsageCases) {
    const std::string usage = "\nusage: halvic file -{ C | E | R | Tswap_delay} M *\n\n";
    // In order: no source name, an option without its dash, an unknown letter, an unknown letter
    // after a valid one, and an empty option. The last differs from a lone "-", which is accepted.
    std::vector<std::vector<const char *>> cases = {
        {}, {"x", "C"}, {"x", "-X"}, {"x", "-Cq"}, {"x", ""},
    };
    for (const auto &args : cases) {
        Parsed p = Parse(args);
        EXPECT_TRUE(p.usage) << args.size();
        EXPECT_EQ(p.screen, usage);
    }
}

TEST(CommandLine, OptionTextIsCutTo30) {
    // This makes 42 characters, of which the parser must keep 30.
    std::string text = "-C" + std::string(40, 'M');
    Parse({"x", text.c_str()});
    EXPECT_EQ(Options.OptionText.size(), 30u);
}

TEST(CommandLine, Banner) {
    // Ten blanks and the six letters of the name make 16 characters; whatever follows them is left
    // open.
    std::string banner = BannerLine();
    EXPECT_EQ(banner.substr(0, 16), "          Halvic");
}

// The cases fix the layout: byte 0 is the exponent, where 0x81 stands for 2^0, and the top bit of
// byte 5 is the sign. The leading 1 of the fraction is not stored, so 1.0 has only its exponent
// byte set. Exponent 0 is kept for zero, which makes 0x01, or 2^-128, the smallest magnitude.
TEST(Real6, KnownValues) {
    struct Case {
        double value;
        Real6 bytes;
    } cases[] = {
        {0.0, {0, 0, 0, 0, 0, 0}},
        {1.0, {0x81, 0, 0, 0, 0, 0}},
        {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
        {2.0, {0x82, 0, 0, 0, 0, 0}},
        {0.5, {0x80, 0, 0, 0, 0, 0}},
        // 1.5 = 2^0 * (1 + 2^38 / 2^39): bit 38 of the field is bit 6 of byte 5.
        {1.5, {0x81, 0, 0, 0, 0, 0x40}},
        // -2.5 = -(2^1 * 1.25): fraction bit 37 (0x20) plus the sign bit.
        {-2.5, {0x82, 0, 0, 0, 0, 0xA0}},
        // The smallest and the largest magnitudes.
        {std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}},
        {std::ldexp(2.0 - std::ldexp(1.0, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ToReal6(c.value), c.bytes) << c.value;
        // Exact comparison is right here because each value in the table fits in 39 fraction bits.
        EXPECT_EQ(FromReal6(c.bytes), c.value) << c.value;
    }
}

TEST(Real6, RoundingAndRange) {
    // Narrowing rounds to the nearest: the error is at most half a unit in the
    // last of the 39 fraction bits.
    for (double v : {0.1, 1.0 / 3.0, 3.14159265358979, 1e10, -7.25e-20, 1.234567890123e30}) {
        double r = RoundToReal6(v);
        // For v between 2^e and 2^(e+1), half a unit of the last fraction bit is 2^(e-40). That is
        // at most |v| * 2^-40, so the bound holds whatever the exponent.
        EXPECT_LE(std::fabs(r - v), std::fabs(v) * std::ldexp(1.0, -40)) << v;
    }
    // 1 + 2^-40 lies halfway: ties go to the even fraction, 1.0.
    EXPECT_EQ(RoundToReal6(1.0 + std::ldexp(1.0, -40)), 1.0);
    // Just below 2, rounding carries into the exponent.
    EXPECT_EQ(ToReal6(2.0 - std::ldexp(1.0, -45)), (Real6{0x82, 0, 0, 0, 0, 0}));
    // Beyond the range: the largest magnitude of that sign; below it: zero.
    Real6 largest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    // Differs from largest only in the sign bit, which turns the last byte from 0x7F into 0xFF.
    Real6 negLargest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ToReal6(1e39), largest);
    EXPECT_EQ(ToReal6(HUGE_VAL), largest);
    EXPECT_EQ(ToReal6(-1e300), negLargest);
    // The smallest magnitude, 2^-128, is about 2.9e-39, so 1e-40 lies well below it.
    EXPECT_EQ(ToReal6(1e-40), (Real6{}));
    // The format has no pattern for a NaN, so it is stored as zero.
    EXPECT_EQ(ToReal6(std::nan("")), (Real6{}));
}

// Tables with something in every part, each entry referring inside its table.
void FillTables() {
    // Clears what an earlier test left, including the entries that the loops below skip because
    // they start at 1.
    ResetTables();
    ProgramTables &t = Tables;
    // The decoder checks links, kinds and levels, so the values are held in range by division and
    // remainder while still differing between neighbouring entries.
    for (int i = 0; i <= IdentMax; ++i) {
        IdentEntry &e = t.IdentTable[i];
        e.name = MakeName10("ID" + std::to_string(i));
        e.Link = static_cast<int16_t>(i / 2);
        e.Obj = static_cast<ObjKind>(i % 5);
        e.Typ = static_cast<TypeKind>(i % 5);
        e.Ref = static_cast<int16_t>(i % 20);
        e.NRM = i % 2;
        e.Lev = static_cast<uint8_t>(i % 8);
        // Reaches -30000 at entry 100, still within 16 bits, so negative addresses are exercised
        // too.
        e.Adr = static_cast<int16_t>(-300 * i);
    }
    for (int i = 1; i <= ArrayMax; ++i)
        t.ArrayTable[i] = {TypeInt,
                           TypeArray,
                           static_cast<int16_t>(i - 1),
                           static_cast<int16_t>(-i),
                           static_cast<int16_t>(i * 100),
                           2,
                           static_cast<int16_t>(i * 202)};
    // Last must not pass identifier 100, which limits the factor 5.
    for (int i = 1; i <= BlockMax; ++i)
        t.BlockTable[i] = {static_cast<int16_t>(i * 5), static_cast<int16_t>(i), 5,
                           static_cast<int16_t>(i * 1000)};
    for (int i = 0; i <= StringMax; ++i)
        t.StringTable[i] = static_cast<char>('A' + i % 26);
    // op runs from -65 to 65 and x from -7 to 7, so a lost sign in either field shows up. Entry 0
    // gets op -65, which the layout test looks for.
    for (int i = 0; i <= CodeMax; ++i)
        t.CodeTable[i] = {static_cast<int8_t>(i % 131 - 65), static_cast<int8_t>(i % 15 - 7),
                          static_cast<int16_t>(i * 41 - 16000)};
    // Rounding first puts a value in memory that the six bytes can hold exactly. Without it
    // -1000/3, for example, would come back slightly changed and the equality check after decoding
    // would fail.
    for (int i = 1; i <= RealMax; ++i)
        t.RealTable[i] = RoundToReal6(-1.0 / i * std::pow(10.0, i));
    t.FileCount = 2;
    t.FileTable[1] = {4, {'D', 'A', 'T', 'A'}};
    // The number in front is the length of the name. A colon is accepted in a name, while a slash
    // is refused.
    t.FileTable[2] = {8, {'B', ':', 'R', 'E', 'S', 'U', 'L', 'T'}};
    t.InputNamed = true;
    t.OutputNamed = true;
}

TEST(ObjectFile, RoundTripAndLayout) {
    FillTables();
    ProgramTables before = Tables;
    std::vector<uint8_t> image = EncodeObject(Tables, "PRIMES.PAS");
    ASSERT_EQ(image.size(), 7040u);

    // Fixed offsets: identifier 1's name at 20, array entry 1 at 2048, block
    // entry 1 at 2432, the strings at 2688, code entry 0 at 3200, real 1 at
    // 6528, file entry 1 at 6656, the trailer at 6912.
    EXPECT_EQ(image[20], 'I');
    EXPECT_EQ(image[2048], TypeInt);
    EXPECT_EQ(image[2048 + 4], 0xFF); // Low = -1, little-endian
    EXPECT_EQ(image[2432], 5);        // Last of block 1
    EXPECT_EQ(image[2688], 'A');
    EXPECT_EQ(static_cast<int8_t>(image[3200]), -65);
    EXPECT_EQ(image[6656], 4);
    EXPECT_EQ(image[6657], 'D');
    std::string trailer(image.begin() + 6912, image.begin() + 6912 + 25);
    EXPECT_EQ(trailer.substr(0, 20), "    PRIMES.PAS      ");
    EXPECT_EQ(trailer[20], 1);
    EXPECT_EQ(trailer[21], 1);
    EXPECT_EQ(trailer[22], 2);
    EXPECT_EQ(trailer.substr(23), "  ");

    ResetTables();
    std::string name, error;
    ASSERT_TRUE(DecodeObject(image.data(), image.size(), Tables, &name, &error)) << error;
    EXPECT_EQ(name, "PRIMES.PAS");
    const ProgramTables &t = Tables;
    for (int i = 0; i <= IdentMax; ++i)
        EXPECT_TRUE(before.IdentTable[i] == t.IdentTable[i]) << i;
    for (int i = 1; i <= ArrayMax; ++i)
        EXPECT_TRUE(before.ArrayTable[i] == t.ArrayTable[i]) << i;
    for (int i = 1; i <= BlockMax; ++i)
        EXPECT_TRUE(before.BlockTable[i] == t.BlockTable[i]) << i;
    EXPECT_EQ(before.StringTable, t.StringTable);
    for (int i = 0; i <= CodeMax; ++i)
        EXPECT_EQ(before.CodeTable[i], t.CodeTable[i]) << i;
    for (int i = 1; i <= RealMax; ++i)
        EXPECT_EQ(before.RealTable[i], t.RealTable[i]) << i;
    EXPECT_EQ(t.FileTable[2].str(), "B:RESULT");
    EXPECT_EQ(t.FileCount, 2);
    EXPECT_TRUE(t.InputNamed && t.OutputNamed);
}

TEST(ObjectFile, DamagedImagesAreRefused) {
    FillTables();
    const std::vector<uint8_t> good = EncodeObject(Tables, "X.PAS");
    struct Case {
        size_t offset;
        uint8_t value;
        const char *what;
    } cases[] = {
        {20 * 7 + 10, 101, "identifier"},       // Link beyond entry 100
        {20 * 7 + 11, 0x80, "identifier"},      // negative Link
        {20 * 7 + 12, 5, "identifier"},         // Obj beyond ObjFunction
        {20 * 7 + 13, 7, "identifier"},         // Typ beyond TypeRecord
        {20 * 5 + 13, TypeArray, "identifier"}, // Ref 5 is fine for an array ...
        {20 * 5 + 17, 8, "identifier"},         // ... but level 8 is not
        {2048 + 1, TypeRecord, "array"},        // Eref 0..29 fine; then make it too big:
        {2432 + 0, 101, "block"},               // Last beyond entry 100
        {6656, 11, "file name"},                // name longer than 10
        {6657, '/', "file name"},               // a character that could change the path
        {6912 + 22, 21, "file count"},          // more than 20 files
        {6912 + 20, 2, "flags"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        if (c.offset == 2048 + 1) bad[2048 + 2] = 21; // Eref 21 for a record element
        std::string name, error;
        bool ok = DecodeObject(bad.data(), bad.size(), Tables, &name, &error);
        if (c.offset == 20 * 5 + 13) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_FALSE(error.empty());
    }
    std::string name, error;
    EXPECT_FALSE(DecodeObject(good.data(), 7039, Tables, &name, &error));
    EXPECT_EQ(error, "the file is shorter than 7040 bytes");
}

// The last entry of every table, each field with its own value, against an
// image put together by hand from the layout: a field out of order, a wrong
// entry size or a wrong part start moves some byte. Bytes that carry nothing
// (after a file name, between parts) are zero.
TEST(ObjectFile, EveryFieldAtItsOffset) {
    std::vector<uint8_t> expected(7040, 0);
    auto put = [&](size_t offset, std::initializer_list<int> bytes) {
        for (int b : bytes)
            expected[offset++] = static_cast<uint8_t>(b);
    };
    // Identifier 100 at 100 * 20 = 2000: name, Link 99, Obj 4, Typ 6, Ref 20,
    // NRM, Lev 7, Adr 0x1234.
    put(2000,
        {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 99, 0, 4, 6, 20, 0, 1, 7, 0x34, 0x12});
    // Array 30 at 2048 + 29 * 12 = 2396: Xtyp 4, Etyp 5, Eref 30, Low -300
    // (0xFED4), High 0x0102, Elsz 0x0304, Size 0x0506.
    put(2396, {4, 5, 30, 0, 0xD4, 0xFE, 2, 1, 4, 3, 6, 5});
    // Block 20 at 2432 + 19 * 8 = 2584: Last 100, LPar 66, PSze 0x0708, Vsze 0x090A.
    put(2584, {100, 0, 66, 0, 8, 7, 0x0A, 9});
    put(2688, {'Q'});       // string index 0
    put(2688 + 400, {'Z'}); // string index 400
    // Code 800 at 3200 + 800 * 4 = 6400: op -65, x -7, y -32767 (0x8001).
    put(6400, {0xBF, 0xF9, 0x01, 0x80});
    // Real 20 at 6528 + 19 * 6 = 6642: -2.5 is exponent 0x82, fraction bit 37
    // and the sign in byte 5.
    put(6642, {0x82, 0, 0, 0, 0, 0xA0});
    // File 20 at 6656 + 19 * 11 = 6865: length 3, then its characters.
    put(6865, {3, 'B', ':', 'F'});
    // Trailer at 6912: A:X.PAS (7 characters) in positions 8 to 14, blanks up
    // to position 20, InputNamed 0, OutputNamed 1, FileCount 20, two blanks.
    put(6912, {' ', ' ', ' ', ' ', ' ', ' ', ' ', 'A', ':', 'X', '.', 'P', 'A',
               'S', ' ', ' ', ' ', ' ', ' ', ' ', 0,   1,   20,  ' ', ' '});

    ResetTables();
    ProgramTables &t = Tables;
    t.IdentTable[100] = {
        MakeName10("ABCDEFGHIJ"), 99, ObjFunction, TypeRecord, 20, true, 7, 0x1234};
    t.ArrayTable[30] = {TypeChar, TypeArray, 30, -300, 0x0102, 0x0304, 0x0506};
    t.BlockTable[20] = {100, 66, 0x0708, 0x090A};
    t.StringTable[0] = 'Q';
    t.StringTable[400] = 'Z';
    t.CodeTable[800] = {-65, -7, -32767};
    t.RealTable[20] = -2.5;
    t.FileTable[20] = {3, {'B', ':', 'F', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};
    t.FileCount = 20;
    t.OutputNamed = true;
    const std::vector<uint8_t> image = EncodeObject(Tables, "A:X.PAS");
    ASSERT_EQ(image.size(), expected.size());
    for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(image[i], expected[i]) << "byte " << i;

    ResetTables();
    std::string name, error;
    ASSERT_TRUE(DecodeObject(expected.data(), expected.size(), Tables, &name, &error)) << error;
    EXPECT_EQ(name, "A:X.PAS");
    const IdentEntry &e = t.IdentTable[100];
    EXPECT_EQ(Name10Text(e.name), "ABCDEFGHIJ");
    EXPECT_EQ(e.Link, 99);
    EXPECT_EQ(e.Obj, ObjFunction);
    EXPECT_EQ(e.Typ, TypeRecord);
    EXPECT_EQ(e.Ref, 20);
    EXPECT_TRUE(e.NRM);
    EXPECT_EQ(e.Lev, 7);
    EXPECT_EQ(e.Adr, 0x1234);
    const ArrayEntry &a = t.ArrayTable[30];
    EXPECT_EQ(a.Xtyp, TypeChar);
    EXPECT_EQ(a.Etyp, TypeArray);
    EXPECT_EQ(a.Eref, 30);
    EXPECT_EQ(a.Low, -300);
    EXPECT_EQ(a.High, 0x0102);
    EXPECT_EQ(a.Elsz, 0x0304);
    EXPECT_EQ(a.Size, 0x0506);
    const BlockEntry &b = t.BlockTable[20];
    EXPECT_EQ(b.Last, 100);
    EXPECT_EQ(b.LPar, 66);
    EXPECT_EQ(b.PSze, 0x0708);
    EXPECT_EQ(b.Vsze, 0x090A);
    EXPECT_EQ(t.StringTable[0], 'Q');
    EXPECT_EQ(t.StringTable[400], 'Z');
    EXPECT_EQ(t.CodeTable[800].op, -65);
    EXPECT_EQ(t.CodeTable[800].x, -7);
    EXPECT_EQ(t.CodeTable[800].y, -32767);
    EXPECT_EQ(t.RealTable[20], -2.5);
    EXPECT_EQ(t.FileTable[20].str(), "B:F");
    EXPECT_EQ(t.FileCount, 20);
    EXPECT_FALSE(t.InputNamed);
    EXPECT_TRUE(t.OutputNamed);
}

TEST(ObjectFile, Names) {
    EXPECT_EQ(ObjectFileName("PRIMES.PAS"), "PRIMES.OBJ");
    EXPECT_EQ(ObjectFileName("A:X.PAS"), "A:X.OBJ");
    EXPECT_EQ(ObjectFileName("X.P"), "X.OBJ");
    EXPECT_EQ(ObjectFileName("ABCDEFGHIJKLMN"), "ABCDEFGHIJKLMN.OBJ");
    // Only the extension may be replaced; cutting at the first dot would lose the path.
    EXPECT_EQ(ObjectFileName("../X.PAS"), "../X.OBJ");
}

// Runs f with console output captured; returns the output.
template <class F> std::string Captured(F f) {
    std::string out;
    platform::ConUseStrings("", &out);
    try {
        f();
    } catch (const platform::ProcessEnd &) {
        // Marks in the text that f ended the process, and that it did so after the output before
        // the mark.
        out += "<end>";
    }
    platform::ConUseStandardStreams();
    return out;
}

class ObjectFileOnDisk : public ::testing::Test {
  protected:
    TempWorkingFolder folder_;
};

TEST_F(ObjectFileOnDisk, WriteReadAndReport) {
    FillTables();
    ResetOptions();
    std::string out = Captured([] { WriteObjectFile("PRIMES.PAS"); });
    EXPECT_EQ(out, "");
    std::ifstream f("PRIMES.OBJ", std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 7040u);

    ResetTables();
    Options.OptDumpTables = true;
    std::string name = "primes.pas";
    // Found ignoring case, through the name that the trailer gives.
    ASSERT_EQ(rename("PRIMES.OBJ", "primes.obj"), 0);
    out = Captured([&] { ReadObjectFile(name); });
    // ReadObjectFile replaces the caller's lower-case name with the one stored in the trailer.
    EXPECT_EQ(name, "PRIMES.PAS");
    EXPECT_EQ(out, "\n  S: PRIMES.PAS flags I/O :    TRUE  TRUE\n--> 2\nfname = DATA\n"
                   "fname = B:RESULT\n");
    // Options is global, so the dump flag must not stay on for later tests.
    ResetOptions();
}

TEST_F(ObjectFileOnDisk, MissingShortAndDamagedFiles) {
    ResetOptions();
    std::string name = "NONE.PAS";
    EXPECT_EQ(Captured([&] { ReadObjectFile(name); }), "Cannot find file : NONE.OBJ\n<end>");

    { std::ofstream("SHORT.OBJ") << "too short"; }
    name = "SHORT.PAS";
    EXPECT_EQ(Captured([&] { ReadObjectFile(name); }),
              "Input/output error reading SHORT.OBJ: the file is shorter than 7040 bytes\n<end>");

    {
        // The inner scope closes the stream, so all bytes are on disk before the file is read.
        std::ofstream bad("BAD.OBJ", std::ios::binary);
        // The length is right, so the refusal must come from the contents: a Link of 0x7F7F is
        // 32639, far beyond entry 100.
        std::string image(7040, '\x7f');
        bad << image;
    }
    name = "BAD.PAS";
    std::string out = Captured([&] { ReadObjectFile(name); });
    // rfind with position 0 tests for a prefix. The reason between prefix and ending is left open,
    // so the order of the decoder's checks may change.
    EXPECT_EQ(out.rfind("Object file BAD.OBJ is damaged: ", 0), 0u) << out;
    // "; not run" with its newline is 10 characters and the end mark 5, together 15.
    EXPECT_EQ(out.substr(out.size() - 15), "; not run\n<end>");
}

} // namespace
