// The object file: a byte image of the program tables in 55 records of 128
// bytes, written in mode C and loaded in mode E.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int ObjectRecordSize = 128;
constexpr int ObjectRecords = 55;
constexpr int ObjectFileSize = ObjectRecordSize * ObjectRecords; // 7040

// SourceName with its extension replaced by ".OBJ": PRIMES.PAS gives PRIMES.OBJ.
std::string ObjectFileName(const std::string &sourceName);

// The file's bytes for the current tables and source name.
std::vector<uint8_t> EncodeObject(const std::string &sourceName);

// Fills the tables, InputNamed, OutputNamed, FileCount and *sourceName from an
// object image. Refuses (returns false with a reason in *error, tables in an
// unspecified but valid state) an image that is too short or holds an entry
// that refers outside its table.
bool DecodeObject(const uint8_t *data, size_t size, std::string *sourceName, std::string *error);

// Mode C: writes the object file for SourceName.
void WriteObjectFile(const std::string &sourceName);
// Mode E: loads the object file for SourceName, with the load report under
// option "*". Ends the process when the file is missing, short or damaged.
void ReadObjectFile(std::string &sourceName);
