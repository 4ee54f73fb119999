// File names in the DOS manner on a case-sensitive file system. The system's
// names are upper case; an existing file whose name equals a name ignoring
// case is the file meant (PRIMES.PAS finds primes.pas), component by component.
#pragma once

#include <string>

namespace platform {

// The existing file that matches name ignoring case, or name itself when none does.
std::string ResolveExisting(const std::string &name);

// The name under which a file is created: an existing file that matches it
// ignoring case is replaced; otherwise the name as given (its folders resolved).
std::string ResolveForCreate(const std::string &name);

} // namespace platform
