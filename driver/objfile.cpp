#include "driver/objfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "program/real6.h"
#include "program/tables.h"
#include "interp/numfmt.h"
#include "platform/console.h"
#include "platform/dosname.h"
#include "platform/process.h"

namespace {

// Where each part of the image begins; every part starts at a record boundary.
constexpr size_t IdentPart = 0;      // 16 records, 101 entries of 20 bytes
constexpr size_t ArrayPart = 2048;   // 3 records, 30 entries of 12 bytes
constexpr size_t BlockPart = 2432;   // 2 records, 20 entries of 8 bytes
constexpr size_t StringPart = 2688;  // 4 records, 401 bytes
constexpr size_t CodePart = 3200;    // 26 records, 801 entries of 4 bytes
constexpr size_t RealPart = 6528;    // 1 record, 20 entries of 6 bytes
constexpr size_t FilePart = 6656;    // 2 records, 20 entries of 11 bytes
constexpr size_t TrailerPart = 6912; // 1 record, 25 bytes
constexpr int TrailerNameWidth = 14;

void Put16(uint8_t *p, int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

int16_t Get16(const uint8_t *p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

bool IsFileNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':';
}

bool Within(int v, int low, int high) {
    return v >= low && v <= high;
}

// The upper bound of a Ref or Eref for a value of kind typ (or a routine).
int RefLimit(int typ, bool routine) {
    if (typ == TypeArray) return ArrayMax;
    if (typ == TypeRecord || routine) return BlockMax;
    return IdentMax; // other kinds carry no reference, but keep the value small
}

// Checks that every entry refers inside its table; the interpreter relies on it.
bool CheckTables(std::string *error) {
    const ProgramTables &t = Tables;
    for (int i = 0; i <= IdentMax; ++i) {
        const IdentEntry &e = t.IdentTable[i];
        bool routine = e.Obj == ObjProcedure || e.Obj == ObjFunction;
        if (!Within(e.Link, -1, IdentMax) || !Within(e.Obj, ObjConstant, ObjFunction) ||
            !Within(e.Typ, TypeNone, TypeRecord) || !Within(e.Ref, 0, RefLimit(e.Typ, routine)) ||
            !Within(e.Lev, 0, LevelMax)) {
            *error = "identifier entry " + std::to_string(i) + " refers outside its table";
            return false;
        }
    }
    for (int i = 1; i <= ArrayMax; ++i) {
        const ArrayEntry &a = t.ArrayTable[i];
        if (!Within(a.Xtyp, TypeNone, TypeRecord) || !Within(a.Etyp, TypeNone, TypeRecord) ||
            !Within(a.Eref, 0, RefLimit(a.Etyp, false)) || a.Elsz < 0 || a.Size < 0) {
            *error = "array entry " + std::to_string(i) + " refers outside its table";
            return false;
        }
    }
    for (int i = 1; i <= BlockMax; ++i) {
        const BlockEntry &b = t.BlockTable[i];
        if (!Within(b.Last, 0, IdentMax) || !Within(b.LPar, 0, IdentMax) || b.PSze < 0 ||
            b.Vsze < 0) {
            *error = "block entry " + std::to_string(i) + " refers outside its table";
            return false;
        }
    }
    if (!Within(t.FileCount, 0, FileMax)) {
        *error = "the file count is outside 0 to 20";
        return false;
    }
    for (int i = 1; i <= FileMax; ++i) {
        const FileName &f = t.FileTable[i];
        if (f.Length > FileNameMax) {
            *error = "file name " + std::to_string(i) + " is longer than 10 characters";
            return false;
        }
        for (int k = 0; i <= t.FileCount && k < f.Length; ++k)
            if (!IsFileNameChar(f.Text[k])) {
                *error = "file name " + std::to_string(i) + " holds a character not allowed";
                return false;
            }
    }
    return true;
}

void Fail(const std::string &line) {
    platform::ConWriteLine(line);
    platform::EndProcess(0);
}

} // namespace

std::string ObjectFileName(const std::string &sourceName) {
    // The extension is searched in the last path component only, so that a
    // folder such as ../ is kept.
    size_t slash = sourceName.rfind('/');
    size_t dot = sourceName.find('.', slash == std::string::npos ? 0 : slash + 1);
    std::string base = sourceName;
    if (dot != std::string::npos) base.erase(dot, 4);
    return base + ".OBJ";
}

std::vector<uint8_t> EncodeObject(const std::string &sourceName) {
    std::vector<uint8_t> image(ObjectFileSize, 0);
    const ProgramTables &t = Tables;
    for (int i = 0; i <= IdentMax; ++i) {
        uint8_t *p = &image[IdentPart + 20 * i];
        const IdentEntry &e = t.IdentTable[i];
        for (int k = 0; k < 10; ++k)
            p[k] = static_cast<uint8_t>(e.name[k]);
        Put16(p + 10, e.Link);
        p[12] = e.Obj;
        p[13] = e.Typ;
        Put16(p + 14, e.Ref);
        p[16] = e.NRM ? 1 : 0;
        p[17] = e.Lev;
        Put16(p + 18, e.Adr);
    }
    for (int i = 1; i <= ArrayMax; ++i) {
        uint8_t *p = &image[ArrayPart + 12 * (i - 1)];
        const ArrayEntry &a = t.ArrayTable[i];
        p[0] = a.Xtyp;
        p[1] = a.Etyp;
        Put16(p + 2, a.Eref);
        Put16(p + 4, a.Low);
        Put16(p + 6, a.High);
        Put16(p + 8, a.Elsz);
        Put16(p + 10, a.Size);
    }
    for (int i = 1; i <= BlockMax; ++i) {
        uint8_t *p = &image[BlockPart + 8 * (i - 1)];
        const BlockEntry &b = t.BlockTable[i];
        Put16(p, b.Last);
        Put16(p + 2, b.LPar);
        Put16(p + 4, b.PSze);
        Put16(p + 6, b.Vsze);
    }
    for (int i = 0; i <= StringMax; ++i)
        image[StringPart + i] = static_cast<uint8_t>(t.StringTable[i]);
    for (int i = 0; i <= CodeMax; ++i) {
        uint8_t *p = &image[CodePart + 4 * i];
        const Instruction &c = t.CodeTable[i];
        p[0] = static_cast<uint8_t>(c.op);
        p[1] = static_cast<uint8_t>(c.x);
        Put16(p + 2, c.y);
    }
    for (int i = 1; i <= RealMax; ++i) {
        Real6 r = ToReal6(t.RealTable[i]);
        for (int k = 0; k < 6; ++k)
            image[RealPart + 6 * (i - 1) + k] = r[k];
    }
    for (int i = 1; i <= FileMax; ++i) {
        uint8_t *p = &image[FilePart + 11 * (i - 1)];
        const FileName &f = t.FileTable[i];
        int n = f.Length <= FileNameMax ? f.Length : FileNameMax;
        p[0] = static_cast<uint8_t>(n);
        for (int k = 0; k < n; ++k)
            p[1 + k] = static_cast<uint8_t>(f.Text[k]);
    }
    uint8_t *trailer = &image[TrailerPart];
    for (int k = 0; k < 25; ++k)
        trailer[k] = ' ';
    std::string name = sourceName.substr(0, TrailerNameWidth);
    for (size_t k = 0; k < name.size(); ++k)
        trailer[TrailerNameWidth - name.size() + k] = static_cast<uint8_t>(name[k]);
    trailer[20] = t.InputNamed ? 1 : 0;
    trailer[21] = t.OutputNamed ? 1 : 0;
    trailer[22] = static_cast<uint8_t>(t.FileCount);
    return image;
}

bool DecodeObject(const uint8_t *data, size_t size, std::string *sourceName, std::string *error) {
    if (size < static_cast<size_t>(ObjectFileSize)) {
        *error = "the file is shorter than 7040 bytes";
        return false;
    }
    ProgramTables &t = Tables;
    for (int i = 0; i <= IdentMax; ++i) {
        const uint8_t *p = data + IdentPart + 20 * i;
        IdentEntry &e = t.IdentTable[i];
        for (int k = 0; k < 10; ++k)
            e.name[k] = static_cast<char>(p[k]);
        e.Link = Get16(p + 10);
        e.Obj = static_cast<ObjKind>(p[12]);
        e.Typ = static_cast<TypeKind>(p[13]);
        e.Ref = Get16(p + 14);
        e.NRM = p[16] != 0;
        e.Lev = p[17];
        e.Adr = Get16(p + 18);
    }
    for (int i = 1; i <= ArrayMax; ++i) {
        const uint8_t *p = data + ArrayPart + 12 * (i - 1);
        ArrayEntry &a = t.ArrayTable[i];
        a.Xtyp = static_cast<TypeKind>(p[0]);
        a.Etyp = static_cast<TypeKind>(p[1]);
        a.Eref = Get16(p + 2);
        a.Low = Get16(p + 4);
        a.High = Get16(p + 6);
        a.Elsz = Get16(p + 8);
        a.Size = Get16(p + 10);
    }
    for (int i = 1; i <= BlockMax; ++i) {
        const uint8_t *p = data + BlockPart + 8 * (i - 1);
        BlockEntry &b = t.BlockTable[i];
        b.Last = Get16(p);
        b.LPar = Get16(p + 2);
        b.PSze = Get16(p + 4);
        b.Vsze = Get16(p + 6);
    }
    for (int i = 0; i <= StringMax; ++i)
        t.StringTable[i] = static_cast<char>(data[StringPart + i]);
    for (int i = 0; i <= CodeMax; ++i) {
        const uint8_t *p = data + CodePart + 4 * i;
        Instruction &c = t.CodeTable[i];
        c.op = static_cast<int8_t>(p[0]);
        c.x = static_cast<int8_t>(p[1]);
        c.y = Get16(p + 2);
    }
    for (int i = 1; i <= RealMax; ++i) {
        Real6 r;
        for (int k = 0; k < 6; ++k)
            r[k] = data[RealPart + 6 * (i - 1) + k];
        t.RealTable[i] = FromReal6(r);
    }
    for (int i = 1; i <= FileMax; ++i) {
        const uint8_t *p = data + FilePart + 11 * (i - 1);
        FileName &f = t.FileTable[i];
        f.Length = p[0];
        for (int k = 0; k < FileNameMax; ++k)
            f.Text[k] = static_cast<char>(p[1 + k]);
    }
    const uint8_t *trailer = data + TrailerPart;
    int first = 0;
    while (first < TrailerNameWidth && trailer[first] == ' ')
        ++first;
    sourceName->assign(reinterpret_cast<const char *>(trailer + first), TrailerNameWidth - first);
    t.InputNamed = trailer[20] != 0;
    t.OutputNamed = trailer[21] != 0;
    t.FileCount = trailer[22];
    if (trailer[20] > 1 || trailer[21] > 1) {
        *error = "the input/output flags are not 0 or 1";
        return false;
    }
    return CheckTables(error);
}

void WriteObjectFile(const std::string &sourceName) {
    std::string name = ObjectFileName(sourceName);
    std::vector<uint8_t> image = EncodeObject(sourceName);
    std::string path = platform::ResolveForCreate(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < image.size()) {
        ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) Fail("Input/output error writing " + name);
}

void ReadObjectFile(std::string &sourceName) {
    std::string name = ObjectFileName(sourceName);
    int fd = ::open(platform::ResolveExisting(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("Cannot find file : " + name);
    std::vector<uint8_t> image(ObjectFileSize);
    size_t done = 0;
    bool ok = true;
    while (done < image.size()) {
        ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) Fail("Input/output error reading " + name);
    std::string error;
    if (!DecodeObject(image.data(), done, &sourceName, &error)) {
        ResetTables();
        if (done < image.size()) Fail("Input/output error reading " + name + ": " + error);
        Fail("Object file " + name + " is damaged: " + error + "; not run");
    }
    if (!Options.OptDumpTables) return;
    const ProgramTables &t = Tables;
    platform::ConWriteLine();
    platform::ConWriteLine("  S: " + sourceName + " flags I/O :" + FormatBoolean(t.InputNamed, 8) +
                           FormatBoolean(t.OutputNamed, 6));
    platform::ConWriteLine("--> " + std::to_string(t.FileCount));
    for (int i = 1; i <= t.FileCount; ++i)
        platform::ConWriteLine("fname = " + t.FileTable[i].str());
}
