// The input and output instructions: the console and the program's data files
// (the heading's files, each the text file of its name with ".DAT"), the write
// instructions' line bookkeeping, and EOF and EOLN. With option G the console
// is replaced by key presses and short texts on the graphics screen; the data
// files work as always.
#include "interp/io.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "interp/machine.h"
#include "interp/numfmt.h"
#include "interp/observer.h"
#include "interp/trace.h"
#include "platform/bytefile.h"
#include "platform/console.h"
#include "platform/dosname.h"
#include "platform/process.h"
#include "platform/textfile.h"

namespace {

constexpr int LineLimit = 79; // characters per output line

// As DataFiles::File::Mode holds it (io.h).
enum class FileMode : uint8_t { Closed, Reading, Writing };

struct ProgramFile {
    FileMode mode = FileMode::Closed;
    platform::TextReader reader;
    platform::TextWriter writer;
    // In memory (UseMemoryFiles): the text written, or the number of the text read.
    std::string written;
    uint32_t read = 0;
};

// Program files 1..20; entry 0 stands for the console and is never opened.
std::array<ProgramFile, FileMax + 1> Files;

// The data files in memory: the store of their texts (null: on disk), what
// each name holds, the first file of each file's name, and the texts read
// from the disk (0: not yet read, Missing: no such file, else number + 1).
TextStore *Store = nullptr;
std::array<uint32_t, FileMax + 1> NameTexts{};
std::array<int, FileMax + 1> FirstOfName{};
std::array<uint32_t, FileMax + 1> DiskTexts{};
constexpr uint32_t Missing = UINT32_MAX;
constexpr size_t MemoryFileMax = size_t{1} << 30;

// Records the run-time error s; the run loop stops when the handler returns.
void RecordStatus(RunStatus s) {
    Machine.Status = s;
}

Cell &FromTop(int k) {
    return StackCell(CurrentEntry().top - k);
}

void Pop(int n) {
    CurrentEntry().top = static_cast<int16_t>(CurrentEntry().top - n);
}

// A program file the heading names.
bool ValidFile(int k) {
    int count = Tables.FileCount < FileMax ? Tables.FileCount : FileMax;
    return k >= 1 && k <= count && !Tables.FileTable[static_cast<size_t>(k)].str().empty();
}

bool ConsoleGraphics() {
    return Options.OptGraphics && Machine.SelectedFile == 0;
}

// Closes file k; false when it was being written and the data did not all
// reach the disk.
bool CloseFile(int k) {
    ProgramFile &f = Files[static_cast<size_t>(k)];
    if (Store) {
        if (f.mode == FileMode::Writing)
            NameTexts[static_cast<size_t>(FirstOfName[static_cast<size_t>(k)])] =
                Store->Number(f.written) + 1;
        f.reader.Close();
        f.mode = FileMode::Closed;
        return true;
    }
    bool ok = true;
    if (f.mode == FileMode::Writing) ok = f.writer.Close();
    if (f.mode == FileMode::Reading) f.reader.Close();
    f.mode = FileMode::Closed;
    return ok;
}

// The bytes of the file `name` on disk, as they are (the reader in memory
// reads them as the one on disk would); false when it cannot be read. A file
// beyond the memory a search may take is cut there.
bool ReadWhole(const std::string &name, std::string &text) {
    std::vector<uint8_t> bytes;
    if (platform::ReadFileBytes(platform::ResolveExisting(name), MemoryFileMax, bytes) !=
        platform::ReadBytesResult::Read)
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

void OpenInMemory(int k, const std::string &name, bool forWriting) {
    ProgramFile &f = Files[static_cast<size_t>(k)];
    const size_t first = static_cast<size_t>(FirstOfName[static_cast<size_t>(k)]);
    if (forWriting) {
        NameTexts[first] = 1; // the empty text's number + 1
        f.written.clear();
        f.mode = FileMode::Writing;
        return;
    }
    uint32_t text = 0;
    if (NameTexts[first] != 0) {
        text = NameTexts[first] - 1;
    } else {
        if (DiskTexts[first] == 0) {
            std::string whole;
            DiskTexts[first] = ReadWhole(name, whole) ? Store->Number(whole) + 1 : Missing;
        }
        if (DiskTexts[first] == Missing) {
            RecordStatus(RunStatus::FileNotFound);
            return;
        }
        text = DiskTexts[first] - 1;
    }
    f.reader.OpenString(Store->Text(text));
    f.read = text;
    f.mode = FileMode::Reading;
}

void OpenFile(int k, bool forWriting) {
    if (!CloseFile(k)) {
        RecordStatus(RunStatus::DiskWriteError);
        return;
    }
    ProgramFile &f = Files[static_cast<size_t>(k)];
    std::string name = Tables.FileTable[static_cast<size_t>(k)].str() + ".DAT";
    if (Store) {
        OpenInMemory(k, name, forWriting);
        return;
    }
    if (forWriting) {
        if (!f.writer.Create(platform::ResolveForCreate(name))) {
            RecordStatus(RunStatus::FileNotCreated);
            return;
        }
        f.mode = FileMode::Writing;
    } else {
        if (!f.reader.Open(platform::ResolveExisting(name))) {
            RecordStatus(RunStatus::FileNotFound);
            return;
        }
        f.mode = FileMode::Reading;
    }
    // Every end of the process, a user break included, flushes and closes them.
    platform::AtProcessEnd(CloseProgramFiles);
}

// ---- Input ------------------------------------------------------------------

struct ConsoleInput {
    int Peek() { return platform::ConPeek(); }
    int Get() { return platform::ConGet(); }
    bool AtEnd() { return Peek() < 0; }
    bool AtLineEnd() { return platform::ConAtLineEnd(); }
    void SkipLine() { platform::ConReadLine(); }
    bool Failed() { return false; }
};

struct FileInput {
    platform::TextReader &r;
    int Peek() { return r.Peek(); }
    int Get() { return r.Get(); }
    bool AtEnd() { return r.AtEnd(); }
    bool AtLineEnd() { return r.AtLineEnd(); }
    void SkipLine() { r.SkipLine(); }
    bool Failed() { return r.ReadFailed(); }
};

// Runs action on the input of file k (0 = the console), or stops the run when
// k is not open for reading.
template <class Action> void WithInput(int k, Action action) {
    if (k == 0) {
        ConsoleInput in;
        action(in);
        return;
    }
    if (!ValidFile(k)) {
        RecordStatus(RunStatus::BadTableIndex);
        return;
    }
    ProgramFile &f = Files[static_cast<size_t>(k)];
    if (f.mode != FileMode::Reading) {
        RecordStatus(RunStatus::NotOpenForReading);
        return;
    }
    FileInput in{f.reader};
    action(in);
    // A read that failed looks like the end of the file; say what it was.
    if (in.Failed()) RecordStatus(RunStatus::DiskReadError);
}

template <class In> void ReadValue(In &in, int type, Cell &target) {
    if (in.AtEnd()) {
        RecordStatus(RunStatus::ReadPastEnd);
        return;
    }
    ScanResult r = ScanResult::Ok;
    if (type == TypeInt) {
        int16_t v = 0;
        r = ScanInteger(in, v);
        if (r == ScanResult::Ok) target.SetInt(v);
    } else if (type == TypeReal) {
        double v = 0;
        r = ScanReal(in, v);
        if (r == ScanResult::Ok && std::fabs(v) > Real6Max) {
            RecordStatus(RunStatus::RealOverflow);
            return;
        }
        if (r == ScanResult::Ok) target.SetReal(v);
    } else {
        // A character is whatever comes next; a line end reads as a blank.
        int c = in.Get();
        target.SetInt(c == '\n' ? ' ' : c);
    }
    if (r == ScanResult::AtEnd) RecordStatus(RunStatus::ReadPastEnd);
    if (r == ScanResult::Invalid) RecordStatus(RunStatus::BadNumber);
}

// ---- Output -----------------------------------------------------------------

// The selected file can take output; otherwise the run stops.
bool OutputReady() {
    int k = Machine.SelectedFile;
    if (k == 0) return true;
    if (Files[static_cast<size_t>(k)].mode == FileMode::Writing) return true;
    RecordStatus(RunStatus::NotOpenForWriting);
    return false;
}

void Output(std::string_view text) {
    int k = Machine.SelectedFile;
    if (k == 0) {
        platform::ConWrite(text);
        return;
    }
    if (Store) {
        Files[static_cast<size_t>(k)].written += text;
        return;
    }
    platform::TextWriter &w = Files[static_cast<size_t>(k)].writer;
    w.Write(text);
    if (w.Failed()) RecordStatus(RunStatus::DiskWriteError);
}

// Counts width more columns on the output line; false (LINE TOO LONG) when
// the line would pass its limit. The count does not wrap: a huge width stops
// the run rather than turning the column negative.
bool AdvanceColumn(int width) {
    int column = Machine.OutputColumn + width;
    if (column < INT16_MIN) column = INT16_MIN;
    Machine.OutputColumn = static_cast<int16_t>(column > LineLimit ? LineLimit + 1 : column);
    if (column > LineLimit) {
        RecordStatus(RunStatus::LineTooLong);
        return false;
    }
    return true;
}

bool WritableType(int type) {
    return type >= TypeInt && type <= TypeChar;
}

// The text of a value of a simple type; a character is written without the width.
std::string ValueText(int type, const Cell &value, int width) {
    switch (type) {
        case TypeInt: return FormatInteger(value.Int(), width);
        case TypeReal: return FormatRealFloat(value.Real(), width);
        case TypeBool: return FormatBoolean(value.Int() != 0, width);
        default: return std::string(1, static_cast<char>(value.Int() & 0xFF));
    }
}

// Write and WriteWidth: the value below `above` cells on the stack.
void WriteValue(int type, int width, int above) {
    if (!OutputReady()) return;
    if (!WritableType(type)) {
        RecordStatus(RunStatus::BadTypeCode);
        return;
    }
    if (!AdvanceColumn(width)) return;
    Output(ValueText(type, FromTop(above), width));
}

} // namespace

// ---- The instructions -----------------------------------------------------------

void ExecSelectFile(int y) {
    if (y != 0 && !ValidFile(y)) {
        RecordStatus(RunStatus::BadTableIndex);
        return;
    }
    Machine.SelectedFile = y;
}

void ExecFileControl(int x, int y) {
    if (y != FileReset && y != FileRewrite && y != FileClose) return;
    if (!ValidFile(x)) {
        RecordStatus(RunStatus::BadTableIndex);
        return;
    }
    if (y == FileClose) {
        if (Files[static_cast<size_t>(x)].mode == FileMode::Closed)
            RecordStatus(RunStatus::FileNotOpen);
        else if (!CloseFile(x))
            RecordStatus(RunStatus::DiskWriteError);
        return;
    }
    OpenFile(x, y == FileRewrite);
}

void ExecRead(int y) {
    int a = FromTop(0).Int();
    Pop(1);
    if (ConsoleGraphics()) {
        ReadKeyNoEcho(); // a key press stands in for the input; nothing is stored
        return;
    }
    if (y != TypeInt && y != TypeReal && y != TypeChar) {
        RecordStatus(RunStatus::BadTypeCode);
        return;
    }
    if (!ValidAddress(a)) {
        RecordStatus(RunStatus::BadAddress);
        return;
    }
    WithInput(Machine.SelectedFile, [&](auto &in) { ReadValue(in, y, StackCell(a)); });
}

void ExecReadLine() {
    if (ConsoleGraphics()) {
        WaitForEnter();
        return;
    }
    WithInput(Machine.SelectedFile, [](auto &in) {
        if (in.AtEnd())
            RecordStatus(RunStatus::ReadPastEnd);
        else
            in.SkipLine();
    });
}

void ExecWrite(int y) {
    if (!ConsoleGraphics())
        WriteValue(y, WritableType(y) ? Machine.DefaultWidths[static_cast<size_t>(y)] : 0, 0);
    Pop(1);
}

void ExecWriteWidth(int y) {
    if (!ConsoleGraphics()) WriteValue(y, FromTop(0).Int(), 1);
    Pop(2);
}

void ExecWriteRealFixed() {
    if (!ConsoleGraphics() && OutputReady()) {
        int width = FromTop(1).Int();
        if (AdvanceColumn(width))
            Output(FormatRealFixed(FromTop(2).Real(), width, FromTop(0).Int()));
    }
    Pop(3);
}

void ExecWriteString(int y) {
    int n = FromTop(0).Int();
    Pop(1);
    if (y < 0 || n < 0 || y + n > StringMax) {
        RecordStatus(RunStatus::BadTableIndex);
        return;
    }
    std::string_view text(Tables.StringTable.data() + y, static_cast<size_t>(n));
    if (ConsoleGraphics()) {
        if (Observer) Observer->WroteString(FindProcessByBase(CurrentEntry().base), text);
        return;
    }
    if (!OutputReady()) return;
    AdvanceColumn(n); // a string is written even when it makes the line too long
    Output(text);
}

void ExecWriteLine() {
    if (ConsoleGraphics() || !OutputReady()) return;
    Output("\n");
    Machine.OutputColumn = 0;
}

void ExecFileTest(int x, int code) {
    bool result = false;
    WithInput(x, [&](auto &in) { result = code == FnEof ? in.AtEnd() : in.AtLineEnd(); });
    if (Machine.Status == RunStatus::Running) PushCell(Cell::FromInt(result ? 1 : 0));
}

void CloseProgramFiles() {
    bool ok = true;
    for (int k = 1; k <= FileMax; ++k)
        ok = CloseFile(k) && ok;
    // Data that did not reach the disk makes a finished run a failed one.
    if (!ok && Machine.Status == RunStatus::Finished) Machine.Status = RunStatus::DiskWriteError;
}

// ---- Data files in memory ---------------------------------------------------

uint32_t TextStore::Number(std::string_view text) {
    auto [at, added] =
        numbers_.try_emplace(std::string(text), static_cast<uint32_t>(texts_.size()));
    if (added) {
        texts_.emplace_back(text);
        bytes_ += 2 * text.size() + 64;
    }
    return at->second;
}

void UseMemoryFiles(TextStore *store) {
    for (int k = 1; k <= FileMax; ++k)
        CloseFile(k);
    Store = store;
    NameTexts.fill(0);
    DiskTexts.fill(0);
    for (size_t k = 1; k <= FileMax; ++k) {
        FirstOfName[k] = static_cast<int>(k);
        for (size_t j = 1; j < k; ++j)
            if (Tables.FileTable[j].str() == Tables.FileTable[k].str()) {
                FirstOfName[k] = static_cast<int>(j);
                break;
            }
    }
}

DataFiles SaveDataFiles() {
    DataFiles d;
    for (size_t k = 1; k <= FileMax; ++k) {
        ProgramFile &f = Files[k];
        DataFiles::File &s = d.Files[k];
        s.Mode = static_cast<uint8_t>(f.mode);
        if (f.mode == FileMode::Writing) s.Text = Store->Number(f.written);
        if (f.mode == FileMode::Reading) {
            s.Text = f.read;
            s.Position = static_cast<uint32_t>(f.reader.Position());
        }
    }
    d.Names = NameTexts;
    return d;
}

void LoadDataFiles(const DataFiles &d) {
    for (size_t k = 1; k <= FileMax; ++k) {
        ProgramFile &f = Files[k];
        const DataFiles::File &s = d.Files[k];
        const FileMode mode = static_cast<FileMode>(s.Mode);
        if (mode == FileMode::Reading) {
            if (f.mode != FileMode::Reading || f.read != s.Text)
                f.reader.OpenString(Store->Text(s.Text));
            f.reader.SetPosition(s.Position);
            f.read = s.Text;
        } else {
            f.reader.Close();
        }
        if (mode == FileMode::Writing) f.written = Store->Text(s.Text);
        f.mode = mode;
    }
    NameTexts = d.Names;
}
