/*
 * Keeps the XML list of named channels: reads it into a sorted map, checks it and writes it back.
 * ListChannel does the whole round trip. Reading is strict, so a file that cannot be understood
 * raises an error instead of being overwritten, and the file is replaced through
 * WriteFileAtomically only when an entry changes.
 */
#include "ChannelList.h"

#include "AtomicFile.h"
#include "Channel.h"
#include "Names.h"

#include <cerrno>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// Makes text fit for a double-quoted attribute. Control characters pass through; refusing them is
// the task of WhyDescriptionInvalid.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

ChannelList ReadChannelListFile(const std::string& path)
{
    ChannelList list;
    struct stat st;
    // lstat, so a dangling link does not count as a missing list; it fails at the open below.
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return list;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) throw std::runtime_error("\"" + path + "\" cannot be read");
    const std::string bytes = text.str();
    pugi::xml_document doc;
    const bool parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node channels = doc.child("channels");
    if (!parsed || !channels)
        throw std::runtime_error("\"" + path + "\" is not a list of channels; move it away to start a new one");
    for (const pugi::xml_node c : channels.children("channel")) {
        const std::string name = c.attribute("name").value();
        if (!WhyChannelNameInvalid(name).empty() || name == DefaultChannelName)
            throw std::runtime_error("\"" + path + "\" lists a channel named \"" + PrintableName(name) +
                                     "\", which is not a channel's name; move it away to start a new one");
        // A name listed twice keeps its last description.
        list[name] = c.attribute("description").value();
    }
    return list;
}

std::string ChannelListText(const ChannelList& list)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channels>\n";
    // Names go in unescaped, since a valid channel name has no character that XML treats
    // specially.
    for (const auto& [name, description] : list)
        text += "<channel name=\"" + name + "\" description=\"" + Escaped(description) + "\"/>\n";
    return text + "</channels>\n";
}

std::string WhyDescriptionInvalid(const std::string& text)
{
    if (!IsValidUtf8(text)) return "a channel's description must be UTF-8";
    // Unsigned, so that the bytes of multibyte characters (0x80 and up) do not compare as
    // negative.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return "a channel's description holds no control characters (line ends, tabs)";
    return {};
}

void ListChannel(const std::string& outDir, const std::string& channel, const std::optional<std::string>& description)
{
    const std::string path = outDir + "/" + ChannelListName;
    ChannelList list = ReadChannelListFile(path);
    const bool present = list.count(channel) > 0;
    // Without a description a listed channel keeps the one it has; an unlisted one is added with
    // an empty one.
    if (present && (!description || list[channel] == *description)) return;
    list[channel] = description.value_or(std::string());
    WriteFileAtomically(path, ChannelListText(list));
}
