// The source reader: delivers the source text one character at a time and
// writes the listing as it goes (line number, code index, text), with a mark
// line under a line that has errors. Errors are reported here; a full table
// ends the compilation here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Longest source line kept; LineBuffer holds it and one added blank.
constexpr int LineMax = 82;

struct SourceState {
    std::array<unsigned char, LineMax + 2> LineBuffer{}; // positions 1 to 83
    int LineLength = 0;          // characters in LineBuffer, the added blank included
    int Column = 0;              // position of the current character in LineBuffer
    int64_t LineNumber = -1;     // the first line is number 0
    int64_t CharBase = 0;        // characters of all earlier lines, each line end counted as one
    unsigned char CurChar = ' '; // the character NextChar delivered last
    int MarkColumn = 0;          // source columns covered by the current mark line (0: none yet)
    bool SkipFlag = false;       // set while the parser skips tokens after an error
    int LineChars = 0;    // characters of the current line in the file, its line end included
    bool LineCut = false; // the current line was longer than LineMax
};

inline SourceState Source;

// Opens the source text by name, matching the name ignoring case; false when
// it is not a file (a folder, a device) or cannot be opened. Also resets the reader.
bool OpenSource(const std::string &name);
// Installs a source text held in memory (tests). Also resets the reader.
void UseSourceText(std::string text);
// The reader's start values; the opened text stays as it is.
void ResetSource();

// Puts the next source character into CurChar and advances Column;
// reads and lists the next line when the current one is used up. At the end
// of the source the compilation stops with " PROGRAM INCOMPLETE".
void NextChar();

// Marks error n (0 to 61) under the current Column and records it, unless it
// falls on or before the end of the last mark of this line.
void ReportError(int n);

// Pads the mark line up to Column and ends a skip (clears SkipFlag).
void EndSkip();

// The character position of the current Column, as error records hold it.
int64_t CurrentPosition();

// Table numbers for FatalTableOverflow.
enum TableNumber : int {
    TableIdent = 1,
    TableProcedures = 2,
    TableReals = 3,
    TableArrays = 4,
    TableLevels = 5,
    TableCode = 6,
    TableStrings = 7,
    TableNesting = 8, // the parser's nesting of statements and factors
};

// Reports a full compiler table, writes the error database with the report as
// its last record and ends the process.
[[noreturn]] void FatalTableOverflow(int table);
