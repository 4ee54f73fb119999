#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interp/numfmt.h"

namespace {

TEST(NumberFormat, FloatingPoint) {
    struct Case {
        double value;
        int width;
        const char *text;
    } cases[] = {
        {1.5, 17, " 1.5000000000E+00"},      // 17 columns: ten fraction digits
        {1.5, 22, "      1.5000000000E+00"}, // default width: the same, right-aligned
        {-1.5, 17, "-1.5000000000E+00"},
        {1.5, 10, " 1.500E+00"}, // 10 - 7 = 3 digits
        {1.5, 8, " 1.5E+00"},    // 8 - 7 = 1
        {1.5, 3, " 1.5E+00"},    // at least one digit, written whole
        {1.5, 0, " 1.5E+00"},
        {0.0, 17, " 0.0000000000E+00"},
        {-0.0, 10, " 0.000E+00"}, // negative zero has no sign
        {1.25, 8, " 1.3E+00"},    // a half rounds away from zero
        {-1.25, 8, "-1.3E+00"},
        {9.96, 8, " 1.0E+01"}, // the carry raises the exponent
        {12345.678, 12, " 1.23457E+04"},
        {0.001, 17, " 1.0000000000E-03"},
        {1e100, 17, " 1.0000000000E+100"}, // three exponent digits
        {1.7e38, 17, " 1.7000000000E+38"},
        {2.9e-39, 13, " 2.900000E-39"},
        // The shortest decimal that reads back as the smallest double is 5E-324.
        {std::numeric_limits<double>::denorm_min(), 17, " 5.0000000000E-324"},
        {std::numeric_limits<double>::max(), 17, " 1.7976931349E+308"},
        {std::numeric_limits<double>::infinity(), 17, "              Inf"},
        {-std::numeric_limits<double>::infinity(), 0, "-Inf"},
        {std::nan(""), 6, "   NaN"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatRealFloat(c.value, c.width), c.text) << c.value;
}

TEST(NumberFormat, FixedPoint) {
    struct Case {
        double value;
        int width;
        int digits;
        const char *text;
    } cases[] = {
        {3.14159, 8, 2, "    3.14"},
        {-1.5, 8, 3, "  -1.500"},
        {1.5, 0, 2, "1.50"}, // width 0: minimal
        {1.5, -3, 2, "1.50"},
        {2.5, 5, 0, "    3"}, // no fraction digits, no point; half away from zero
        {-12.5, 0, 0, "-13"},
        {1.5, 4, -1, "   2"}, // negative digits act as 0
        {0.125, 6, 2, "  0.13"},
        {0.15, 4, 1, " 0.2"}, // the decimal 0.15 the program wrote
        {0.05, 4, 1, " 0.1"},
        {0.04, 4, 1, " 0.0"},
        {0.0004, 5, 2, " 0.00"},  // far below half a unit
        {-0.001, 6, 2, " -0.00"}, // the sign of the value stays
        {9.96, 5, 1, " 10.0"},
        {999.5, 0, 0, "1000"},
        {123456.0, 1, 0, "123456"},
        {0.0, 5, 1, "  0.0"},
        {1e20, 0, 1, "100000000000000000000.0"},
        {std::numeric_limits<double>::infinity(), 5, 2, "  Inf"},
        {std::nan(""), 0, 2, "NaN"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatRealFixed(c.value, c.width, c.digits), c.text) << c.value;
    // Extreme values format without trouble: 309 integer digits, and a fraction
    // of many digits.
    EXPECT_EQ(FormatRealFixed(std::numeric_limits<double>::max(), 0, 1).size(), 309u + 2u);
    std::string tiny = FormatRealFixed(std::numeric_limits<double>::denorm_min(), 0, 400);
    EXPECT_EQ(tiny.size(), 402u);
    EXPECT_EQ(tiny.substr(0, 2), "0.");
    EXPECT_EQ(tiny.substr(324, 3), "050"); // the digit of 10^-324 is at 1 + 324
}

struct StringIn {
    std::string text;
    size_t pos = 0;
    int Peek() const { return pos < text.size() ? static_cast<unsigned char>(text[pos]) : -1; }
    int Get() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : -1; }
};

TEST(NumberScan, Integers) {
    struct Case {
        const char *input;
        ScanResult result;
        int value;
        size_t rest; // position of the first unread character
    } cases[] = {
        {"  \n 42 x", ScanResult::Ok, 42, 6}, {"-32768", ScanResult::Ok, -32768, 6},
        {"+17,", ScanResult::Ok, 17, 3},      {"32767", ScanResult::Ok, 32767, 5},
        {"32768", ScanResult::Invalid, 0, 0}, {"-999999999999", ScanResult::Invalid, 0, 0},
        {"12.5", ScanResult::Ok, 12, 2}, // stops at the point
        {"x1", ScanResult::Invalid, 0, 0},    {"- 1", ScanResult::Invalid, 0, 0},
        {" \n\t ", ScanResult::AtEnd, 0, 0},  {"", ScanResult::AtEnd, 0, 0},
    };
    for (const Case &c : cases) {
        StringIn in{c.input};
        int16_t v = 99;
        ScanResult r = ScanInteger(in, v);
        EXPECT_EQ(r, c.result) << c.input;
        if (c.result == ScanResult::Ok) {
            EXPECT_EQ(v, c.value) << c.input;
            EXPECT_EQ(in.pos, c.rest) << c.input;
        } else {
            EXPECT_EQ(v, 99) << c.input; // unchanged
        }
    }
}

TEST(NumberScan, Reals) {
    struct Case {
        const char *input;
        ScanResult result;
        double value;
        size_t rest;
    } cases[] = {
        {" 1.5 ", ScanResult::Ok, 1.5, 4},   {"-2.5e3", ScanResult::Ok, -2500.0, 6},
        {"+7E-2x", ScanResult::Ok, 0.07, 5}, {"3", ScanResult::Ok, 3.0, 1},
        {"5.", ScanResult::Ok, 5.0, 2},      {"6.25.1", ScanResult::Ok, 6.25, 4},
        {".5", ScanResult::Invalid, 0, 0},   {"1e", ScanResult::Invalid, 0, 0},
        {"1e+", ScanResult::Invalid, 0, 0},  {"1e999", ScanResult::Invalid, 0, 0},
        {"inf", ScanResult::Invalid, 0, 0},  {"\n\n", ScanResult::AtEnd, 0, 0},
    };
    for (const Case &c : cases) {
        StringIn in{c.input};
        double v = 99;
        ScanResult r = ScanReal(in, v);
        EXPECT_EQ(r, c.result) << c.input;
        if (c.result == ScanResult::Ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.input;
            EXPECT_EQ(in.pos, c.rest) << c.input;
        } else {
            EXPECT_EQ(v, 99) << c.input;
        }
    }
}

} // namespace
