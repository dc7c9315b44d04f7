#pragma once
// The download speed limit the player chose in the window, remembered for this
// installation in "speed.dat" beside "data.dat": it belongs to the game folder
// (a second installation, a copy on another disk, a portable one keep their
// own), goes with the folder when it is moved or removed, and needs no user
// settings folder. Without the file the operator's limit from the settings holds.
// The file holds the rate in bytes per second as decimal digits (0: no limit).
#include <cstdint>
#include <optional>
#include <string>

std::string PlayerSpeedPath(const std::string& launcherFolder, const std::u16string& gamePath);
// The player's choice; nothing when there is none or the file is not one.
std::optional<uint64_t> ReadPlayerSpeed(const std::string& path);
// Replaces the choice (through a temporary renamed over it); false when it could not be written.
bool WritePlayerSpeed(const std::string& path, uint64_t bytesPerSecond);

// The choices the window's menu offers besides "no limit" (0) and the operator's
// limit, in bytes per second.
inline constexpr uint64_t PlayerSpeedChoices[] = {256 * 1024, 512 * 1024, 1024 * 1024, 2 * 1024 * 1024,
                                                  5 * 1024 * 1024, 10 * 1024 * 1024};
