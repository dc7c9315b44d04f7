#pragma once
#include <cstdint>
#include <string>

// "serial.dat" beside "data.dat" (one per channel, install/Channel.h): the
// highest serial this folder accepted, in decimal followed by a line end.
// Written to a temporary, flushed and renamed, so a crash leaves the old record
// or the new one.
struct SerialRecord {
    bool damaged = false;
    uint64_t serial = 0; // 0 when there is none yet
};
SerialRecord ReadSerialFile(const std::string& path);
void WriteSerialFile(const std::string& path, uint64_t serial); // throws on failure
