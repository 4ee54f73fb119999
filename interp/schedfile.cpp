// The schedule file's text (see schedule.h) and the program's fingerprint.
#include <bit>
#include <charconv>
#include <cstring>

#include "interp/machine.h"
#include "interp/schedule.h"
#include "program/tables.h"

namespace {

// FNV-1a over 64 bits.
struct Hash {
    // Together with the multiplier in Byte, this start value fixes the hash: change either, and
    // StartSchedule refuses schedules recorded before, as belonging to another program.
    uint64_t h = 0xcbf29ce484222325ULL;
    void Byte(uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    // Takes all eight bytes, lowest first, by shifting rather than by reading memory, so the
    // result depends neither on the machine's byte order nor on the width of the field a value
    // came from. The cast to unsigned gives a negative value its two's complement bytes.
    void Int(int64_t v) {
        for (int k = 0; k < 8; ++k)
            Byte(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
    }
};

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line) {
    // The words are views into the caller's text and hold only as long as that text does.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        // Blanks at the end of a line bring i to the end with no word begun. Without this test an
        // empty word would be stored, and ParseSchedule's look at w[0].front() would have no
        // character to read.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A decimal number in low..high.
bool Number(std::string_view word, int low, int high, int *value) {
    int v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    // Comparing end with the word's end refuses "5x", which from_chars would read as 5. On any
    // failure *value keeps what it had.
    if (ec != std::errc() || end != word.data() + word.size() || v < low || v > high) return false;
    *value = v;
    return true;
}

bool Fingerprint(std::string_view word, uint64_t *value) {
    // from_chars alone would also take fewer digits; the fixed length matches what Hex16 writes.
    if (word.size() != 16) return false;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *value, 16);
    return ec == std::errc() && end == word.data() + word.size();
}

std::string Hex16(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the right, four bits at a time, over a text of zeros, so small values keep their
    // leading zeros: 0x2f gives fourteen zeros and "2f".
    for (int k = 15; k >= 0; --k, v >>= 4)
        text[static_cast<size_t>(k)] = digits[v & 15];
    return text;
}

// One event line; false when it is none.
bool ParseEvent(const std::vector<std::string_view> &w, ScheduleEvent *e) {
    // Needs at least one word in w; ParseSchedule skips blank lines before it calls this.
    if (w[0] == "run" && w.size() == 3) {
        e->Kind = EventKind::Run;
        return Number(w[1], 1, ProcessMax, &e->Process) && Number(w[2], 1, 8, &e->Slice);
    }
    if (w[0] == "signal" && w.size() == 2) {
        e->Kind = EventKind::Signal;
        return Number(w[1], 0, ProcessMax, &e->Process);
    }
    if (w[0] == "random" && w.size() == 3) {
        e->Kind = EventKind::Random;
        // The order matters: the first call stores Range, which then bounds Value. "random 10 7"
        // passes, "random 10 11" does not.
        return Number(w[1], 0, 32767, &e->Range) && Number(w[2], 0, e->Range, &e->Value);
    }
    return false;
}

} // namespace

// The order of the tables and fields is part of the result, so reordering or adding one changes
// the fingerprint of every program.
uint64_t ProgramFingerprint() {
    const ProgramTables &t = Tables;
    Hash h;
    for (const IdentEntry &e : t.IdentTable)
        for (int v :
             {int(e.Link), int(e.Obj), int(e.Typ), int(e.Ref), int(e.NRM), int(e.Lev), int(e.Adr)})
            h.Int(v);
    for (int i = 1; i <= BlockMax; ++i) {
        const BlockEntry &b = t.BlockTable[i];
        for (int v : {b.Last, b.LPar, b.PSze, b.Vsze})
            h.Int(v);
    }
    for (int i = 1; i <= ArrayMax; ++i) {
        const ArrayEntry &a = t.ArrayTable[i];
        for (int v : {int(a.Xtyp), int(a.Etyp), int(a.Eref), int(a.Low), int(a.High), int(a.Elsz),
                      int(a.Size)})
            h.Int(v);
    }
    // Hashes the bit pattern, since a conversion to an integer would drop the fraction and make
    // 1.25 and 1.5 alike.
    for (int i = 1; i <= RealMax; ++i)
        h.Int(static_cast<int64_t>(std::bit_cast<uint64_t>(t.RealTable[i])));
    for (int i = 0; i <= StringMax; ++i)
        h.Byte(static_cast<uint8_t>(t.StringTable[i]));
    for (const Instruction &c : t.CodeTable)
        for (int v : {int(c.op), int(c.x), int(c.y)})
            h.Int(v);
    for (int i = 1; i <= FileMax; ++i) {
        const FileName &f = t.FileTable[i];
        h.Byte(f.Length);
        h.Byte(0); // ends the length, so that the texts cannot run into it
        for (char c : f.str())
            h.Byte(static_cast<uint8_t>(c));
    }
    h.Int(t.FileCount);
    h.Int(t.InputNamed);
    h.Int(t.OutputNamed);
    return h.h;
}

std::string ScheduleHeader(uint64_t fingerprint) {
    return "halvic schedule " + std::to_string(ScheduleVersion) + " program " + Hex16(fingerprint);
}

// Writes the form ParseEvent reads back, without a line end; Record adds that.
std::string FormatEvent(const ScheduleEvent &e) {
    switch (e.Kind) {
        case EventKind::Run:
            return "run " + std::to_string(e.Process) + " " + std::to_string(e.Slice);
        case EventKind::Signal: return "signal " + std::to_string(e.Process);
        case EventKind::Random:
            return "random " + std::to_string(e.Range) + " " + std::to_string(e.Value);
    }
    return "";
}

// Events are stored as their lines are read, so after a failure *schedule may hold the part before
// the bad line.
bool ParseSchedule(std::string_view text, Schedule *schedule, std::string *error) {
    *schedule = Schedule{};
    bool headerSeen = false, endSeen = false;
    int lineNumber = 0;
    while (!text.empty()) {
        size_t n = text.find('\n');
        // When no line feed is left, n is npos and substr takes the rest, so a last line without
        // one still counts.
        std::string_view line = text.substr(0, n);
        text = n == std::string_view::npos ? std::string_view() : text.substr(n + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (!headerSeen) {
            // The first line, whatever it holds, says whether this is a schedule.
            const auto w = Words(line);
            headerSeen = true;
            if (w.size() < 2 || w[0] != "halvic" || w[1] != "schedule") {
                *error = "this is not a schedule file (its first line is not \"halvic schedule\")";
                return false;
            }
            int version = 0;
            if (w.size() < 3 || !Number(w[2], 0, 1 << 30, &version)) {
                *error = where + "the format's version is missing";
                return false;
            }
            // Tested before the rest of the header, so that a file of another version is reported
            // as such even if its header goes on differently.
            if (version != ScheduleVersion) {
                *error = "the schedule is of format version " + std::string(w[2]) +
                         "; this halvic reads version " + std::to_string(ScheduleVersion);
                return false;
            }
            if (w.size() != 5 || w[3] != "program" || !Fingerprint(w[4], &schedule->Fingerprint)) {
                *error = where + "the program's fingerprint (\"program\" and 16 hexadecimal "
                                 "digits) is missing";
                return false;
            }
            continue;
        }
        const auto w = Words(line);
        // The test for no words must come first, as it guards w[0]. Standing before the endSeen
        // test, this also allows comments and blank lines after "end".
        if (w.empty() || w[0].front() == '#') continue;
        if (endSeen) {
            *error = where + "there is more after the \"end\" line";
            return false;
        }
        if (w[0] == "end") {
            endSeen = true;
            // Joins the words with single blanks, the form EndSchedule compares with EndText: "end
            // error A B" gives "error A B".
            for (size_t k = 1; k < w.size(); ++k)
                schedule->End.append(k > 1 ? " " : "").append(w[k]);
            const bool known =
                w.size() == 2 && (w[1] == "finished" || w[1] == "deadlock" || w[1] == "break");
            if (!known && !(w.size() > 2 && w[1] == "error")) {
                *error = where + "\"end\" is followed by none of finished, deadlock, break, "
                                 "error and its text";
                return false;
            }
            continue;
        }
        ScheduleEvent event;
        if (!ParseEvent(w, &event)) {
            *error = where + "\"" + std::string(line) +
                     "\" is no event (run P S, signal P, random N V or end)";
            return false;
        }
        // ReplayStops names this line when the run and the schedule part ways.
        event.Line = lineNumber;
        schedule->Events.push_back(event);
    }
    // Reached only by a text of no characters, since even a blank first line sets headerSeen.
    if (!headerSeen) {
        *error = "the file is empty";
        return false;
    }
    // A missing "end" line is accepted: End stays empty, and EndSchedule then makes no comparison.
    return true;
}
