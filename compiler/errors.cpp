/*
 * Collects compile errors in two forms: a set of error numbers and a bounded list of positioned
 * records. RecordError feeds both. The set drives the printed summary, which lists each number
 * once, while the list is what goes to the error database file. ClearErrorRecords must run before
 * the first error is recorded, since it sets where the list starts. A stop can add one last record
 * of its own when the database is written.
 */
#include "compiler/errors.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/dosname.h"
#include "platform/textfile.h"
#include "program/fieldwidth.h"

// An entry's place in the list is its error number, counted from 0, so entries cannot be moved or
// removed without renumbering the calls that report them: ReportError(5) means the colon message.
const std::array<std::string_view, ErrorMessageCount> ErrorMessages{
    "UNDEFINED IDENTIFIER",
    "MULTIPLE DEFINITION OF THIS IDENTIFIER",
    "EXPECTED AN IDENTIFIER",
    "PROGRAM MUST BEGIN WITH PROGRAM",
    "EXPECTED CLOSING PARENTHESIS )",
    "EXPECTED A COLON :",
    "INCORRECTLY USED SYMBOL",
    "EXPECTED IDENTIFIER OR THE SYMBOL VAR",
    "EXPECTED THE SYMBOL OF",
    "EXPECTED AN OPENING PARENTHESIS (",
    "EXPECTED IDENTIFER, ARRAY OR RECORD",
    "EXPECTED AN OPENING BRACKET [",
    "EXPECTED A CLOSING BRACKET ]",
    "EXPECTED .. WITHOUT INTERVENING BLANKS",
    "EXPECTED A SEMICOLON ;",
    "BAD RESULT TYPE FOR A FUNCTION",
    "EXPECTED AN EQUAL SIGN =",
    "EXPECTED BOOLEAN EXPRESSION ",
    "CONTROL VARIABLE OF THE WRONG TYPE",
    "MUST BE MATCHING TYPES",
    "OUTPUT IS REQUIRED IN PROGRAM HEADING",
    "THE NUMBER IS TOO LARGE",
    "EXPECT PERIOD ., CHECK BEGIN..END PAIRS",
    "BAD TYPE FOR A CASE STATEMENT",
    "ILLEGAL CHARACTER",
    "ILLEGAL CONSTANT OR CONSTAT IDENTIFIER",
    "ILLEGAL ARRAY SUBSCRIPT (CHECK TYPE)",
    "ILLEGAL BOUNDS FOR AN ARRAY INDEX",
    "INDEXED VARIABLE MUST BE AN ARRAY",
    "EXPECTED A TYPE IDENFIFIER",
    "UNDEFINED TYPE",
    "VAR WITH FIELD SELECTOR MUST BE RECORD",
    "EXPECTED TYPE BOOLEAN",
    "ILLEGAL TYPE FOR ARITHMETIC EXPRESSION",
    "EXPECTED INTEGER FOR DIV OR MOD",
    "INCOMPATIBLE TYPES FOR COMPARISON",
    "PARAMETER TYPES DO NOT MATCH",
    "EXPECTED A VARIABLE",
    "A STRING MUST HAVE ONE OR MORE CHAR",
    "NUMBER OF PARAMETERS DO NOT MATCH",
    "ILLEGAL PARAMETERS TO READ",
    "ILLEGAL PARAMETERS TO WRITE",
    "PARAMETER MUST BE OF TYPE REAL",
    "PARAMETER MUST BE OF TYPE INTEGER",
    "EXPECTED VARIABLE OR CONSTANT",
    "EXPECTED A VARIABLE OR PROCEDURE",
    "TYPES MUST MATCH IN AN ASSIGNMENT",
    "CASE LABEL NOT SAME TYPE AS CASE CLAUSE",
    "ARGUMENT TO STD. FUNCTION OF WRONG TYPE",
    "THE PROGRAM REQUIRES TOO MUCH STORAGE",
    "ILLEGAL SYMBOL FOR A CONSTANT",
    "EXPECTED BECOMES :=",
    "EXPECTED THEN",
    "EXPECTED UNTIL",
    "EXPECTED DO",
    "EXPECTED TO OR DOWNTO",
    "EXPECTED BEGIN",
    "EXPECTED END",
    "EXPECTED ID, CONST, NOT OR (",
    "INPUT IS REQUIRED IN PROGRAM HEADING",
    "CONTROL CHARACTER PRESENT IN SOURCE ",
    "SOURCE LINE LONGER THAN 82 CHARACTERS",
};

void ErrorRecord::SetText(std::string_view t) {
    // Longer text is cut to ErrorTextMax; after shorter text, the characters past length keep
    // their old content.
    length = static_cast<uint8_t>(std::min<size_t>(t.size(), ErrorTextMax));
    std::copy_n(t.begin(), length, text.begin());
}

std::string ErrorRecordText(int n) {
    std::string text = std::to_string(n) + " " + std::string(ErrorMessages[static_cast<size_t>(n)]);
    // The number and its blank count towards the limit, so a long message loses its tail.
    if (text.size() > ErrorTextMax) text.resize(ErrorTextMax);
    return text;
}

void ClearErrorRecords() {
    for (ErrorRecord &r : Errors.ErrorRecords) {
        r.position = -1;
        r.text.fill(' ');
        r.length = ErrorTextMax;
    }
    // Records are numbered from 1, so 1 here means that none is stored; a full list leaves this at
    // ErrorRecordMax + 1.
    Errors.ErrorRecordNext = 1;
    Errors.ErrorSet.Clear();
}

void RecordError(int n, int64_t position) {
    // Added before the capacity test, so an error that finds the list full still appears in the
    // summary.
    Errors.ErrorSet.Add(n);
    if (Errors.ErrorRecordNext > ErrorRecordMax) return; // counted, not stored
    ErrorRecord &r = Errors.ErrorRecords[static_cast<size_t>(Errors.ErrorRecordNext)];
    r.position = position;
    r.SetText(ErrorRecordText(n));
    ++Errors.ErrorRecordNext;
}

void PrintErrorSummary() {
    platform::ConWriteLine();
    platform::ConWriteLine(" ERROR MESSAGE(S)");
    for (int k = 0; k < ErrorMessageCount; ++k) {
        if (!Errors.ErrorSet.Contains(k)) continue;
        platform::ConWrite(FormatInteger(k, 2));
        platform::ConWrite("  ");
        platform::ConWriteLine(ErrorMessages[static_cast<size_t>(k)]);
    }
    // Empties only the set, so a caller must test it for errors before this call. The records
    // stay, and WriteErrorDatabase can still write them afterwards.
    Errors.ErrorSet.Clear();
}

namespace {

// Writes one line per record, such as ecode(120,"5 EXPECTED A COLON :").
void WriteRecord(platform::TextWriter &file, int64_t position, std::string_view text) {
    // A record on the first line's first columns has a negative position; the
    // shell reads it as the start of the source.
    file.Write("ecode(");
    file.Write(std::to_string(std::max<int64_t>(position, 0)));
    file.Write(",\"");
    file.Write(text);
    file.Write("\")\n");
}

// A database that cannot be written (a full disk, a folder of that name)
// would let the shell read a stale or empty one as the outcome, so the
// listing says so.
void WriteDatabase(const ErrorRecord *stop) {
    platform::TextWriter file;
    bool ok = file.Create(platform::ResolveForCreate(ErrorDatabaseName));
    if (ok) {
        for (int i = 1; i < Errors.ErrorRecordNext && i <= ErrorRecordMax; ++i) {
            const ErrorRecord &r = Errors.ErrorRecords[static_cast<size_t>(i)];
            WriteRecord(file, r.position, r.Text());
        }
        // The stop record comes last and takes no slot in the list, so it is written even when the
        // list is full.
        if (stop) WriteRecord(file, stop->position, stop->Text());
        // Success is judged at Close, after every record has been handed over.
        ok = file.Close();
    }
    if (!ok) platform::ConWriteLine("Input/output error writing " + std::string(ErrorDatabaseName));
}

} // namespace

void WriteErrorDatabase() {
    // With no records stored, the file is still created, without entries.
    WriteDatabase(nullptr);
}

void WriteErrorDatabase(int64_t stopPosition, std::string_view stopText) {
    ErrorRecord stop;
    stop.position = stopPosition;
    stop.SetText(stopText);
    WriteDatabase(&stop);
}
