#pragma once
// OUT_DIR/channels.xml: the channels a launcher can offer its player, with a
// short description each, the default channel not listed:
//   <channels><channel name="beta" description="Public beta"/>...</channels>
// UTF-8, sorted by name.
#include <map>
#include <optional>
#include <string>

inline constexpr const char* ChannelListName = "channels.xml";

// name -> description
using ChannelList = std::map<std::string, std::string>;

// The list in `path`; empty when there is none. Throws std::runtime_error when
// the file is there but not a list this tool can keep.
ChannelList ReadChannelListFile(const std::string& path);
std::string ChannelListText(const ChannelList& list);

// Empty when `text` can describe a channel: UTF-8 without control characters.
std::string WhyDescriptionInvalid(const std::string& text);

// Adds `channel` to OUT_DIR's list, or keeps it, setting its description when
// one is given; the file is replaced atomically, and only when it changes.
void ListChannel(const std::string& outDir, const std::string& channel, const std::optional<std::string>& description);
