#include "compiler/errors.h"

const std::array<std::string_view, ErrorMessageCount> ErrorMessages{};
void ErrorRecord::SetText(std::string_view) {}
void ClearErrorRecords() {}
void RecordError(int, int64_t) {}
void PrintErrorSummary() {}
void WriteErrorDatabase(const std::string &) {}
void WriteErrorDatabase(const std::string &, int64_t, std::string_view) {}
