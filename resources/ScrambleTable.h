#pragma once
// The table that scrambles the settings resource: stored byte i = plain byte i
// XOR T[i AND 511]. The launcher and brandsmith share this one definition.
#include <array>
#include <cstdint>
#include <string>

extern const std::array<uint8_t, 512> T;

// XOR with the table in place; its own inverse.
inline void Scramble(std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ T[i & 511]);
}
