#include "Channel.h"

#include "install/Channel.h"

std::string WhyChannelNameInvalid(const std::string& name)
{
    // The launcher's own rule: a name it would not follow is never published.
    if (ChannelNameValid(name))
        return {};
    return "a channel's name has 1 to 32 characters of a-z, 0-9, \"_\" and \"-\", the first a letter or a digit";
}

std::string ChannelFolder(const std::string& outDir, const std::string& channel)
{
    return channel.empty() ? outDir : outDir + "/channels/" + channel;
}

std::string ChannelTitle(const std::string& channel)
{
    return channel.empty() ? "the default channel" : "the channel \"" + channel + "\"";
}
