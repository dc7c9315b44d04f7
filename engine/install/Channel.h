#pragma once
// Channels: versions of the game published side by side in one folder on the
// server, sharing its store. The default channel is the manifest at the base
// address ("files.xml"), the one every launcher reads; channel NAME lies at
// "channels/NAME/files.xml". The server lists its channels in "channels.xml".
//
// The channel an installation follows: the player's choice in "channel.dat"
// beside "data.dat" (launcher-cli --channel, the window's menu), else the
// operator's (brandsmith --channel), else the default. Each channel keeps its
// own highest accepted serial, so going back to a channel is no rollback.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The name that stands for the default channel wherever a name is asked for.
inline constexpr std::string_view DefaultChannel = "default";

// 1 to 32 of "a"-"z", "0"-"9", "_" and "-", the first a letter or a digit.
bool ChannelNameValid(std::string_view name);
// The channel's folder below the base address: "" for the default, else "channels/NAME/".
std::string ChannelFolder(std::string_view name);
// "serial.dat" for the default channel, "serial-NAME.dat" for another.
std::string ChannelSerialName(std::string_view name);

std::string PlayerChannelPath(const std::string& launcherFolder, const std::u16string& gamePath);
// The player's choice; nothing when there is none or the file holds no valid name.
std::optional<std::string> ReadPlayerChannel(const std::string& path);
// Throws std::runtime_error when it cannot be written.
void WritePlayerChannel(const std::string& path, std::string_view name);

// One entry of the server's "channels.xml".
struct ChannelInfo {
    std::string name;
    std::u16string description;
};
// The channels a list names, in its order; entries with invalid names are
// left out, and a list that is not XML names none.
std::vector<ChannelInfo> ReadChannelList(std::string bytes);
