// The input and output instructions, called out of line by the run loop
// (input and output are not hot).
//
// Contract with the run loop: before calling a handler, the loop writes the
// current process's registers (pc, top, base) into its ProcessTable entry;
// the handler works on CurrentEntry() and the DataStack, pops by lowering
// CurrentEntry().top, and records a run-time error in Machine.Status (leaving
// the rest as the instruction defines). After the
// call the loop reloads the registers from the entry and stops if the status
// is no longer Running. On entry top lies in 2..2200, so s[top-2..top] are
// cells of the stack; every other address or index a handler takes from a
// cell or from the code (a variable's address, a StringTable range, a file
// number) it checks itself (ValidAddress, ValidBlock) before use, and stops
// with BadAddress or BadTableIndex when it fails. Handlers never change
// CurrentProcess or the scheduler's state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "program/tables.h"

// SelectFile: y = file number 0..20 (0 = console).
void ExecSelectFile(int y);
// FileControl: x = program file 1..20, y = FileReset, FileRewrite or FileClose.
void ExecFileControl(int x, int y);
// Read: y = TypeKind of the variable whose address is on top; pops it.
void ExecRead(int y);
// ReadLine: skips the rest of the selected file's current line.
void ExecReadLine();
// Write: y = TypeKind of s[t], default width; pops once.
void ExecWrite(int y);
// WriteWidth: y = TypeKind of s[t-1], width s[t]; pops twice.
void ExecWriteWidth(int y);
// WriteRealFixed: s[t-2] in width s[t-1] with s[t] fraction digits; pops three times.
void ExecWriteRealFixed();
// WriteString: y = StringTable index, length s[t]; pops once.
void ExecWriteString(int y);
// WriteLine: ends the selected file's current line.
void ExecWriteLine();
// StandardFunction EOF (code FnEof) or EOLN (FnEoln) of file x (0 = console
// input): pushes the boolean with check (PushCell).
void ExecFileTest(int x, int code);
// Flushes and closes every open program file; when data did not reach the
// disk, a Finished status becomes DiskWriteError. Interpret calls it right
// after the loop, before the report; opening a file also registers it as an
// end action of the process, so that a user break loses no data either.
void CloseProgramFiles();

// ---- Data files in memory ---------------------------------------------------
// The schedule search keeps the data files in memory, so that no schedule's
// writes reach the disk or another schedule: a REWRITE empties its name's
// text, WRITE adds to the file's text, a CLOSE of a file written makes its
// text the name's, and a RESET reads the name's text or, for a name no
// write has reached, the file as it is on disk.

// Texts kept once each and named by number; 0 is the empty text.
class TextStore {
  public:
    uint32_t Number(std::string_view text);
    const std::string &Text(uint32_t number) const { return texts_[number]; }
    size_t Bytes() const { return bytes_; }

  private:
    std::vector<std::string> texts_{std::string()};
    std::unordered_map<std::string, uint32_t> numbers_{{std::string(), 0}};
    size_t bytes_ = 0;
};

// What the data files hold, as numbers in the store.
struct DataFiles {
    struct File {
        uint8_t Mode = 0;      // 0 closed, 1 reading, 2 writing (io.cpp's FileMode)
        uint32_t Text = 0;     // the text read or written so far
        uint32_t Position = 0; // where reading stands in it
        bool operator==(const File &) const = default;
    };
    std::array<File, FileMax + 1> Files{};
    // For each file that is the first with its name: 0 while the name holds
    // what the disk holds, else the number of its text + 1.
    std::array<uint32_t, FileMax + 1> Names{};
    bool operator==(const DataFiles &) const = default;
};

// Data files in memory with the texts in `store`, all closed and every name
// as on disk; null: on disk again.
void UseMemoryFiles(TextStore *store);
// The data files' state (memory files only); texts written go into the store.
DataFiles SaveDataFiles();
void LoadDataFiles(const DataFiles &files);
