#include "program/objimage.h"

#include <algorithm>
#include <array>

#include "program/real6.h"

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
constexpr int TrailerNameWidth = 14; // SourceName right-aligned in positions 1 to 14

static_assert(IdentPart + (IdentMax + 1) * 20 <= ArrayPart);
static_assert(ArrayPart + ArrayMax * 12 <= BlockPart);
static_assert(BlockPart + BlockMax * 8 <= StringPart);
static_assert(StringPart + StringMax + 1 <= CodePart);
static_assert(CodePart + (CodeMax + 1) * 4 <= RealPart);
static_assert(RealPart + RealMax * 6 <= FilePart);
static_assert(FilePart + FileMax * (1 + FileNameMax) <= TrailerPart);
static_assert(TrailerPart + 25 <= static_cast<size_t>(ObjectFileSize));

// The image, field by field in the order of the bytes. The writer and the
// reader both walk this one list, so that they cannot disagree about the
// layout: Io is ImageWriter with const tables, or ImageReader.
template <class Io, class Program, class Name>
void WalkImage(Io &io, Program &t, Name &sourceName) {
    io.Seek(IdentPart);
    for (auto &e : t.IdentTable) {
        io.Chars(e.name);
        io.Int16(e.Link);
        io.Byte(e.Obj);
        io.Byte(e.Typ);
        io.Int16(e.Ref);
        io.Byte(e.NRM);
        io.Byte(e.Lev);
        io.Int16(e.Adr);
    }
    io.Seek(ArrayPart);
    for (int i = 1; i <= ArrayMax; ++i) {
        auto &a = t.ArrayTable[i];
        io.Byte(a.Xtyp);
        io.Byte(a.Etyp);
        io.Int16(a.Eref);
        io.Int16(a.Low);
        io.Int16(a.High);
        io.Int16(a.Elsz);
        io.Int16(a.Size);
    }
    io.Seek(BlockPart);
    for (int i = 1; i <= BlockMax; ++i) {
        auto &b = t.BlockTable[i];
        io.Int16(b.Last);
        io.Int16(b.LPar);
        io.Int16(b.PSze);
        io.Int16(b.Vsze);
    }
    io.Seek(StringPart);
    io.Chars(t.StringTable);
    io.Seek(CodePart);
    for (auto &c : t.CodeTable) {
        io.Byte(c.op);
        io.Byte(c.x);
        io.Int16(c.y);
    }
    io.Seek(RealPart);
    for (int i = 1; i <= RealMax; ++i)
        io.Real(t.RealTable[i]);
    io.Seek(FilePart);
    for (int i = 1; i <= FileMax; ++i)
        io.File(t.FileTable[i]);
    io.Seek(TrailerPart);
    io.SourceName(sourceName);
    io.Blanks(6);
    io.Flag(t.InputNamed);
    io.Flag(t.OutputNamed);
    io.Byte(t.FileCount);
    io.Blanks(2);
}

class ImageWriter {
  public:
    explicit ImageWriter(std::vector<uint8_t> &image) : image_(image) {}

    void Seek(size_t offset) { at_ = offset; }
    template <class T> void Byte(const T &v) { image_[at_++] = static_cast<uint8_t>(v); }
    void Flag(bool v) { Byte(v); }
    void Int16(int16_t v) {
        const uint16_t u = static_cast<uint16_t>(v);
        Byte(u & 0xFF);
        Byte(u >> 8);
    }
    template <size_t N> void Chars(const std::array<char, N> &text) {
        for (char c : text)
            Byte(c);
    }
    void Real(double v) {
        for (uint8_t b : ToReal6(v))
            Byte(b);
    }
    // The length and the characters of the name; the bytes after them stay zero.
    void File(const FileName &f) {
        const size_t n = std::min<size_t>(f.Length, FileNameMax);
        Byte(n);
        for (size_t k = 0; k < n; ++k)
            image_[at_ + k] = static_cast<uint8_t>(f.Text[k]);
        at_ += FileNameMax;
    }
    void SourceName(const std::string &name) {
        const std::string shown = name.substr(0, TrailerNameWidth);
        Blanks(TrailerNameWidth - static_cast<int>(shown.size()));
        for (char c : shown)
            Byte(c);
    }
    void Blanks(int n) {
        for (int k = 0; k < n; ++k)
            Byte(' ');
    }

  private:
    std::vector<uint8_t> &image_;
    size_t at_ = 0;
};

// Reads an image of at least ObjectFileSize bytes.
class ImageReader {
  public:
    explicit ImageReader(const uint8_t *data) : data_(data) {}

    void Seek(size_t offset) { at_ = offset; }
    template <class T> void Byte(T &v) { v = static_cast<T>(data_[at_++]); }
    // A flag is 0 or 1; any other byte makes the image unsound.
    void Flag(bool &v) {
        if (data_[at_] > 1) badFlag_ = true;
        Byte(v);
    }
    void Int16(int16_t &v) {
        v = static_cast<int16_t>(static_cast<uint16_t>(data_[at_] | (data_[at_ + 1] << 8)));
        at_ += 2;
    }
    template <size_t N> void Chars(std::array<char, N> &text) {
        for (char &c : text)
            Byte(c);
    }
    void Real(double &v) {
        Real6 r;
        for (uint8_t &b : r)
            Byte(b);
        v = FromReal6(r);
    }
    void File(FileName &f) {
        Byte(f.Length);
        Chars(f.Text);
    }
    // The characters from the first one that is not a blank (none when all are).
    void SourceName(std::string &name) {
        int first = 0;
        while (first < TrailerNameWidth && data_[at_ + static_cast<size_t>(first)] == ' ')
            ++first;
        name.assign(reinterpret_cast<const char *>(data_ + at_ + first), TrailerNameWidth - first);
        at_ += TrailerNameWidth;
    }
    void Blanks(int n) { at_ += static_cast<size_t>(n); }

    bool BadFlag() const { return badFlag_; }

  private:
    const uint8_t *data_;
    size_t at_ = 0;
    bool badFlag_ = false;
};

bool Within(int v, int low, int high) {
    return v >= low && v <= high;
}

// The upper bound of a Ref or Eref for a value of kind typ (or a routine).
int RefLimit(int typ, bool routine) {
    if (typ == TypeArray) return ArrayMax;
    if (typ == TypeRecord || routine) return BlockMax;
    return IdentMax; // other kinds carry no reference, but keep the value small
}

} // namespace

std::vector<uint8_t> EncodeObject(const ProgramTables &t, const std::string &sourceName) {
    std::vector<uint8_t> image(ObjectFileSize, 0);
    ImageWriter writer(image);
    WalkImage(writer, t, sourceName);
    return image;
}

bool DecodeObject(const uint8_t *data, size_t size, ProgramTables &t, std::string *sourceName,
                  std::string *error) {
    if (size < static_cast<size_t>(ObjectFileSize)) {
        *error = "the file is shorter than 7040 bytes";
        return false;
    }
    ImageReader reader(data);
    WalkImage(reader, t, *sourceName);
    if (reader.BadFlag()) {
        *error = "the input/output flags are not 0 or 1";
        return false;
    }
    return CheckObjectTables(t, error);
}

bool CheckObjectTables(const ProgramTables &t, std::string *error) {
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
