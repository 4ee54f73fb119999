// The object file on disk: written in mode C, loaded in mode E with the load
// report under option "*". Its bytes are the object image (program/objimage.h).
#pragma once

#include <string>

// SourceName with its extension replaced by ".OBJ": PRIMES.PAS gives PRIMES.OBJ.
std::string ObjectFileName(const std::string &sourceName);

// Mode C: writes the object file for SourceName.
void WriteObjectFile(const std::string &sourceName);
// Mode E: loads the object file for SourceName, with the load report under
// option "*". Ends the process when the file is missing, short or damaged.
void ReadObjectFile(std::string &sourceName);
