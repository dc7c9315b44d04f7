#include "Channel.h"

std::string WhyChannelNameInvalid(const std::string& name)
{
    if (name.empty() || name.size() > MaxChannelNameBytes) return "a channel's name has 1 to 32 characters";
    auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lowerOrDigit(name[0])) return "a channel's name starts with a letter (a-z) or a digit";
    for (char c : name)
        if (!lowerOrDigit(c) && c != '_' && c != '-')
            return "a channel's name holds only a-z, 0-9, \"_\" and \"-\"";
    return {};
}

std::string ChannelFolder(const std::string& outDir, const std::string& channel)
{
    return channel.empty() ? outDir : outDir + "/channels/" + channel;
}

std::string ChannelTitle(const std::string& channel)
{
    return channel.empty() ? "the default channel" : "the channel \"" + channel + "\"";
}
