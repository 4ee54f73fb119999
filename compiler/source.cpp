/*
 * Delivers the source text character by character out of LineBuffer, fetching and listing a fresh
 * line once Column has reached LineLength. The text itself sits in sourceText, while the position,
 * line and mark state sit in the shared Source. Errors are printed on a mark line below the listed
 * line and recorded with a position counted from the start of the text. That mark line is closed
 * before the next line is listed. Running out of text or filling a compiler table writes the error
 * database and ends the process.
 */
#include "compiler/source.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "compiler/errors.h"
#include "platform/console.h"
#include "platform/dosname.h"
#include "platform/process.h"
#include "platform/textfile.h"
#include "program/fieldwidth.h"
#include "program/tables.h"

namespace {

platform::TextReader sourceText;

constexpr std::array<std::string_view, 9> TableNames{
    "", "IDENTIFIER", "PROCEDURES", "REALS", "ARRAYS", "LEVELS", "CODE", "STRINGS", "NESTING",
};

// Reads the next source line into LineBuffer and lists it. Characters beyond
// LineMax are listed but not kept; the line then draws error 61 when its end
// is reached.
void ReadLine() {
    SourceState &s = Source;
    s.LineNumber += 1;
    // Adds the length of the line just finished, so this must come before LineChars is cleared. A
    // line "AB" counts 3 with its end, and the next line then starts at base 3.
    s.CharBase += s.LineChars;
    platform::ConWrite(FormatInteger(s.LineNumber, 4));
    platform::ConWrite("  ");
    platform::ConWrite(FormatInteger(Tables.CodeTop, 5));
    platform::ConWrite("  ");
    s.LineLength = 0;
    s.Column = 0;
    s.LineChars = 0;
    s.LineCut = false;
    for (int c; (c = sourceText.Get()) >= 0 && c != '\n';) {
        platform::ConWriteChar(static_cast<char>(c));
        // Counts the characters that are cut off too, so positions in later lines still match the
        // text.
        ++s.LineChars;
        if (s.LineLength < LineMax)
            s.LineBuffer[static_cast<size_t>(++s.LineLength)] = static_cast<unsigned char>(c);
        else
            s.LineCut = true;
    }
    platform::ConWriteLine();
    ++s.LineChars; // the line end
    // The added blank gives even an empty line one character to deliver. After 82 kept characters
    // it lands at position 83, the last index of LineBuffer.
    ++s.LineLength;
    s.LineBuffer[static_cast<size_t>(s.LineLength)] = ' ';
}

// The source ended before the program did.
[[noreturn]] void ProgramIncomplete() {
    platform::ConWriteLine();
    platform::ConWriteLine(" PROGRAM INCOMPLETE");
    PrintErrorSummary();
    WriteErrorDatabase(Source.CharBase + Source.LineChars - 3, ErrorRecordText(22));
    platform::EndProcess();
}

} // namespace

bool OpenSource(const std::string &name) {
    // Runs before the checks, so a failed open also leaves the reader at its start values.
    ResetSource();
    std::string path = platform::ResolveExisting(name);
    // Only a file is a source: not a folder, and not a device or pipe whose
    // text might never end (/dev/zero would be listed for ever).
    std::error_code error;
    // With the error argument a missing or unreadable path yields false instead of an exception.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    return sourceText.Open(path);
}

void UseSourceText(std::string text) {
    ResetSource();
    sourceText.OpenString(std::move(text));
}

void ResetSource() {
    Source = SourceState{};
}

void NextChar() {
    SourceState &s = Source;
    // After a reset both values are 0, so the first call reads a line at once.
    if (s.Column >= s.LineLength) {
        if (sourceText.AtEnd()) ProgramIncomplete();
        if (s.MarkColumn != 0) {
            // A skip still running pads the mark line to the end of this line; this needs
            // MarkColumn before it is cleared.
            if (s.SkipFlag) EndSkip();
            s.MarkColumn = 0;
            platform::ConWriteLine();
        }
        ReadLine();
    }
    ++s.Column;
    Source.CurChar = s.LineBuffer[static_cast<size_t>(s.Column)];
    if (Source.CurChar < 32) ReportError(60);
    // Fires only at the added blank, so the error comes after all kept characters have been
    // delivered.
    if (s.LineCut && s.Column == s.LineLength) ReportError(ErrorLineTooLong);
}

// MarkColumn tells how far the mark line is filled. A first error at Column 5 prints 5 blanks, the
// caret and a two-character number, and sets MarkColumn to 8. Another error at Column 8 or before
// is neither printed nor recorded; one at Column 10 gets 2 blanks first.
void ReportError(int n) {
    SourceState &s = Source;
    if (s.Column <= s.MarkColumn) return; // too close to the previous mark
    if (s.MarkColumn == 0) platform::ConWrite("[**>       ");
    platform::ConWrite(std::string(static_cast<size_t>(s.Column - s.MarkColumn), ' '));
    platform::ConWriteChar('^');
    platform::ConWrite(FormatInteger(n, 2));
    s.MarkColumn = s.Column + 3;
    RecordError(n, CurrentPosition());
}

void EndSkip() {
    SourceState &s = Source;
    if (s.MarkColumn < s.Column) {
        platform::ConWrite(std::string(static_cast<size_t>(s.Column - s.MarkColumn), ' '));
        s.MarkColumn = s.Column;
    }
    s.SkipFlag = false;
}

int64_t CurrentPosition() {
    return Source.CharBase + Source.Column - 3;
}

void FatalTableOverflow(int table) {
    // A number outside 1 to 8 prints an empty name instead of indexing past TableNames.
    std::string_view name = table >= 1 && table < static_cast<int>(TableNames.size())
                                ? TableNames[static_cast<size_t>(table)]
                                : "";
    std::string line = "COMPILER TABLE for " + std::string(name) + " is too SMALL";
    if (!Errors.ErrorSet.Empty()) PrintErrorSummary();
    platform::ConWriteLine();
    platform::ConWriteLine(line);
    platform::ConWriteLine();
    platform::ConWriteLine(" Please take this output to the maintainer of ");
    platform::ConWriteLine(" this language for your installation ");
    platform::ConWriteLine();
    platform::ConWriteLine();
    platform::ConWriteLine(" FATAL termination of Halvic");
    WriteErrorDatabase(CurrentPosition(), line);
    platform::EndProcess();
}
