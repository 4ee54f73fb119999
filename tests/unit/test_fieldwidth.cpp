/*
 * Pins the padding rule for integers, booleans and strings: blanks go in front, and longer values
 * stay whole.
 */
#include <gtest/gtest.h>

#include "program/fieldwidth.h"

namespace {

TEST(FieldWidth, RightAlignedWholeOrMinimal) {
    EXPECT_EQ(FormatInteger(42, 10), "        42");
    EXPECT_EQ(FormatInteger(-32768, 3), "-32768"); // wider than the field: whole
    EXPECT_EQ(FormatInteger(7, 0), "7");
    EXPECT_EQ(FormatInteger(7, -5), "7");
    // Exceeds 2147483647, so a 32-bit int parameter would not keep this value.
    EXPECT_EQ(FormatInteger(4000000000, 4), "4000000000"); // a listing's line number
    EXPECT_EQ(FormatBoolean(true, 10), "      TRUE");
    EXPECT_EQ(FormatBoolean(false, 2), "FALSE");
    EXPECT_EQ(PadLeft("wait", 6), "  wait");
    EXPECT_EQ(PadLeft("", 2), "  ");
}

} // namespace
