/*
 * Turns a channel name into its server folder and serial file name, keeps the player's choice in a
 * small text file, and reads the server's list. Names from that file or the list pass
 * ChannelNameValid first; the functions that build paths or write the choice do not check theirs.
 */
#include "install/Channel.h"

#include "install/InstallationFiles.h"
#include "install/RecordFile.h"

#include "Text.h"

#include <pugixml.hpp>

// Neither '/' nor '.' passes, so a valid name stays a single path component.
bool ChannelNameValid(std::string_view name)
{
    if (name.empty() || name.size() > 32)
        return false;
    auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lowerOrDigit(name.front()))
        return false;
    for (char c : name)
        if (!lowerOrDigit(c) && c != '_' && c != '-')
            return false;
    return true;
}

std::string ChannelFolder(std::string_view name)
{
    if (name.empty() || name == DefaultChannel)
        return {};
    return "channels/" + std::string(name) + "/";
}

std::string ChannelSerialName(std::string_view name)
{
    if (name.empty() || name == DefaultChannel)
        return DefaultSerialName;
    return ChannelSerialPrefix + std::string(name) + ChannelSerialSuffix;
}

std::string PlayerChannelPath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    return BesideDataFile(launcherFolder, gamePath, ChannelFileName);
}

std::optional<std::string> ReadPlayerChannel(const std::string& path)
{
    std::optional<std::string> text = ReadRecordFile(path, 64);
    if (!text)
        return std::nullopt;
    // Only one newline goes: "beta\r\n" keeps its '\r' and is rejected below.
    if (!text->empty() && text->back() == '\n')
        text->pop_back();
    // "default" passes and is returned as a choice, distinct from nothing.
    if (!ChannelNameValid(*text))
        return std::nullopt;
    return text;
}

void WritePlayerChannel(const std::string& path, std::string_view name)
{
    ReplaceRecordFile(path, std::string(name) + "\n");
}

std::vector<ChannelInfo> ReadChannelList(std::string bytes)
{
    std::vector<ChannelInfo> channels;
    pugi::xml_document doc;
    // The parser works inside `bytes`, which must outlive `doc`; names and descriptions are copied
    // out.
    if (!doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8))
        return channels;
    for (pugi::xml_node c = doc.child("channels").child("channel"); c; c = c.next_sibling("channel")) {
        const std::string name = c.attribute("name").value();
        // Repeated names are kept.
        if (!ChannelNameValid(name) || name == DefaultChannel)
            continue;
        channels.push_back({name, Utf8ToUtf16(c.attribute("description").value())});
    }
    return channels;
}
