// Compile-error messages, the record of every error occurrence, the error
// summary and the error database file that the menu shell reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/smallset.h"

constexpr int ErrorMessageCount = 62; // numbers 0 to 61
constexpr int ErrorTextMax = 40;
constexpr int ErrorRecordMax = 59; // slots 1 to 59

// Error 61, a source line longer than LineMax characters.
constexpr int ErrorLineTooLong = 61;

extern const std::array<std::string_view, ErrorMessageCount> ErrorMessages;

struct ErrorRecord {
    int64_t position = -1; // -1: slot unused
    std::array<char, ErrorTextMax> text{};
    uint8_t length = 0;
    std::string_view Text() const { return {text.data(), length}; }
    void SetText(std::string_view t);
};

struct ErrorState {
    SmallSet<int> ErrorSet; // numbers recorded in this compilation
    std::array<ErrorRecord, ErrorRecordMax + 1> ErrorRecords; // slot 0 unused
    int ErrorRecordNext = 1;                                  // next slot to fill
};

inline ErrorState Errors;

// The text of an error record: n, a blank and message n, cut to ErrorTextMax.
std::string ErrorRecordText(int n);

// Empties the records and the error set.
void ClearErrorRecords();

// Adds n to ErrorSet and fills the next record with position and text; when
// all slots are filled the error is still counted but not stored.
void RecordError(int n, int64_t position);

// Prints " ERROR MESSAGE(S)" and each recorded number once, ascending, with its
// message; empties ErrorSet.
void PrintErrorSummary();

// The file every compilation writes.
inline constexpr const char *ErrorDatabaseName = "error.dba";

// Writes every stored record, in the order of reporting, to ErrorDatabaseName.
void WriteErrorDatabase();

// As WriteErrorDatabase, with one more record after the stored ones: the
// record of a stop that ends the compilation early.
void WriteErrorDatabase(int64_t stopPosition, std::string_view stopText);
