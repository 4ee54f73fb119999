/*
 * Moves the program tables between memory and an object file whose name comes from the source
 * name. Writing encodes the shared Tables in one piece, so they must hold a compiled program by
 * then; reading fetches the whole image first and then decodes it into them. A failure prints one
 * line and ends the process.
 */
#include "driver/objfile.h"

#include <cstdint>
#include <vector>

#include "platform/bytefile.h"
#include "platform/console.h"
#include "platform/dosname.h"
#include "platform/process.h"
#include "program/fieldwidth.h"
#include "program/objimage.h"
#include "program/tables.h"

namespace {

[[noreturn]] void Fail(const std::string &line) {
    platform::ConWriteLine(line);
    platform::EndProcess(0);
}

// The load report of option "*": the source name, the two flags and the files.
void PrintLoadReport(const std::string &sourceName) {
    const ProgramTables &t = Tables;
    platform::ConWriteLine();
    platform::ConWriteLine("  S: " + sourceName + " flags I/O :" + FormatBoolean(t.InputNamed, 8) +
                           FormatBoolean(t.OutputNamed, 6));
    platform::ConWriteLine("--> " + std::to_string(t.FileCount));
    for (int i = 1; i <= t.FileCount; ++i)
        platform::ConWriteLine("fname = " + t.FileTable[i].str());
}

} // namespace

std::string ObjectFileName(const std::string &sourceName) {
    // The extension is searched in the last path component only, so that a
    // folder such as ../ is kept.
    size_t slash = sourceName.rfind('/');
    size_t dot = sourceName.find('.', slash == std::string::npos ? 0 : slash + 1);
    std::string base = sourceName;
    // Removes the dot and at most three characters after it: ../a.b/PRIMES.PAS gives
    // ../a.b/PRIMES.OBJ.
    if (dot != std::string::npos) base.erase(dot, 4);
    return base + ".OBJ";
}

void WriteObjectFile(const std::string &sourceName) {
    std::string name = ObjectFileName(sourceName);
    if (!platform::WriteFileBytes(platform::ResolveForCreate(name),
                                  EncodeObject(Tables, sourceName)))
        Fail("Input/output error writing " + name);
}

void ReadObjectFile(std::string &sourceName) {
    std::string name = ObjectFileName(sourceName);
    std::vector<uint8_t> image;
    // The cases that call Fail have no break, since Fail does not return.
    switch (platform::ReadFileBytes(platform::ResolveExisting(name), ObjectFileSize, image)) {
        case platform::ReadBytesResult::Read: break;
        case platform::ReadBytesResult::NotOpened: Fail("Cannot find file : " + name);
        case platform::ReadBytesResult::Failed: Fail("Input/output error reading " + name);
    }
    std::string error;
    if (!DecodeObject(image.data(), image.size(), Tables, &sourceName, &error)) {
        // Decoding works on the shared Tables directly, so whatever a failed attempt left in them
        // is cleared first.
        ResetTables();
        // The length tells the two messages apart: an image below ObjectFileSize is a read error,
        // a full one is damaged.
        if (image.size() < static_cast<size_t>(ObjectFileSize))
            Fail("Input/output error reading " + name + ": " + error);
        Fail("Object file " + name + " is damaged: " + error + "; not run");
    }
    if (Options.OptDumpTables) PrintLoadReport(sourceName);
}
