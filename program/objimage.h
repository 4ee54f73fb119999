// The object image: the program tables as the bytes of an object file, 55
// records of 128 bytes. Encoding, decoding and the checks a loaded image must
// pass; no files are read or written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "program/tables.h"

constexpr int ObjectRecordSize = 128;
constexpr int ObjectRecords = 55;
constexpr int ObjectFileSize = ObjectRecordSize * ObjectRecords; // 7040

// The image of tables t with sourceName in its trailer.
std::vector<uint8_t> EncodeObject(const ProgramTables &t, const std::string &sourceName);

// Fills t (its tables, InputNamed, OutputNamed and FileCount) and *sourceName
// from an image. Refuses (returns false with a reason in *error, t then in an
// unspecified but valid state) an image that is too short or that fails
// CheckObjectTables.
bool DecodeObject(const uint8_t *data, size_t size, ProgramTables &t, std::string *sourceName,
                  std::string *error);

// True when every entry of t refers inside its table and the file names are
// names the program may open; the interpreter relies on it. Otherwise false,
// with the first fault in *error.
bool CheckObjectTables(const ProgramTables &t, std::string *error);
