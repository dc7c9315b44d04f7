/*
 * Decodes and encodes the scrambled settings blob and fills the process-wide record at start-up.
 * Loading runs from LoadSettingsOrExit through LoadSettings and the Settings constructor to
 * ParseSettingsTexts, which unscrambles the bytes and moves one cursor through the fields with
 * ReadField. EncodeSettingsResource writes the same fields in the same order, so the two sides
 * have to change together. The resource is parsed before "data.dat" is looked for, because the
 * game path in it decides the folder.
 */
#include "Settings.h"

#include "FileSystem.h"
#include "MessageBox.h"
#include "Platform.h"
#include "ResourceTable.h"
#include "ScrambleTable.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// A list item's "%" and "," travel escaped, so that an address keeps every character.
std::string EscapeListItem(const std::string& item)
{
    std::string out;
    for (char c : item)
        out += c == '%' ? std::string("%25") : c == ',' ? std::string("%2C") : std::string(1, c);
    return out;
}

// One pass from left to right, so a decoded "%" is not looked at again: "%252C" gives "%2C", not
// ",". Any other "%" sequence, a lower-case "%2c" included, is copied as it stands.
std::string UnescapeListItem(const std::string& item)
{
    std::string out;
    for (size_t i = 0; i < item.size(); ++i) {
        // compare clips at the end of the item, so a cut-off "%2" does not match and item[i + 2]
        // exists whenever a branch is taken.
        if (item.compare(i, 3, "%25") == 0 || item.compare(i, 3, "%2C") == 0) {
            out += item[i + 2] == '5' ? '%' : ',';
            i += 2;
        } else {
            out += item[i];
        }
    }
    return out;
}

} // namespace

std::u16string ReadField(const unsigned char*& cursor, const unsigned char* end)
{
    if (end - cursor < 2)
        throw std::out_of_range("settings field count past the end");
    const size_t n = static_cast<size_t>(cursor[0]) | (static_cast<size_t>(cursor[1]) << 8);
    cursor += 2;
    // Compares whole code units that remain, so an odd last byte does not count: 5 bytes left hold
    // 2 units, and n = 3 throws. The check comes before reserve and the loop, which rely on it.
    if (static_cast<size_t>(end - cursor) / 2 < n)
        throw std::out_of_range("settings field text past the end");
    std::u16string text;
    text.reserve(n);
    for (size_t i = 0; i < n; ++i)
        text.push_back(static_cast<char16_t>(cursor[2 * i] | (cursor[2 * i + 1] << 8)));
    cursor += 2 * n;
    return text;
}

// An empty text therefore counts as true, so a flag that is meant to be off must be stored as "0".
bool FlagFromText(std::u16string_view text) { return text != u"0"; }

std::optional<uint64_t> ParseRate(std::string_view text)
{
    uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k'))
        unit = 1024;
    else if (!text.empty() && (text.back() == 'M' || text.back() == 'm'))
        unit = 1024 * 1024;
    // "2M" becomes "2" with unit 1048576 and yields 2097152. A suffix alone leaves an empty text,
    // which the next check refuses.
    if (unit != 1)
        text.remove_suffix(1);
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value * unit;
}

// The six leading fields are mandatory, and a short one fails the parse with out.fields possibly
// half overwritten. What follows them is optional and cannot turn the result into false.
bool ParseSettingsTexts(std::string_view scrambled, SettingsTexts& out)
{
    std::string plain(scrambled);
    Scramble(plain);
    const auto* cursor = reinterpret_cast<const unsigned char*>(plain.data());
    const auto* end = cursor + plain.size();
    try {
        for (auto& field : out.fields)
            field = ReadField(cursor, end);
    } catch (const std::out_of_range&) {
        return false;
    }
    // Cleared before the optional fields are read, so that an out used for an earlier parse does
    // not keep its keys or options when this resource has none.
    out.publicKeys.clear();
    out.requireUpdate = false;
    out.maxSpeed = 0;
    out.mirrors.clear();
    out.channel.clear();
    out.proxy.clear();
    // A cut-off optional field ends the reading here, but values already taken stay: a damaged
    // eighth field does not lose the keys of the seventh.
    try {
        if (cursor < end) {
            const std::u16string keys = ReadField(cursor, end);
            if (keys.compare(0, PublicKeysMark.size(), PublicKeysMark) == 0) {
                const std::string list = Utf16ToUtf8(keys.substr(PublicKeysMark.size()));
                // min turns "not found" into the list's end, so the last item needs no special
                // case and start = size + 1 ends the loop. For "a,,b" the items start at 0, 2 and
                // 3, and the empty one is dropped.
                for (size_t start = 0; start <= list.size();) {
                    const size_t comma = std::min(list.find(',', start), list.size());
                    if (comma > start)
                        out.publicKeys.push_back(list.substr(start, comma - start));
                    start = comma + 1;
                }
            }
        }
        // ReadField has moved past the seventh field whether or not its mark matched, so the
        // options are found behind an empty keys field too.
        if (cursor < end) {
            const std::u16string player = ReadField(cursor, end);
            if (player.compare(0, PlayerOptionsMark.size(), PlayerOptionsMark) == 0) {
                const std::string list = Utf16ToUtf8(player.substr(PlayerOptionsMark.size()));
                for (size_t start = 0; start <= list.size();) {
                    const size_t comma = std::min(list.find(',', start), list.size());
                    // The list is split before items are unescaped, so a "%2C" inside a URL does
                    // not separate items. Mirrors add up in order, while for a repeated max-speed,
                    // channel or proxy the last one wins. A rate that ParseRate refuses becomes 0,
                    // no limit.
                    const std::string item = list.substr(start, comma - start);
                    if (item == "require-update")
                        out.requireUpdate = true;
                    else if (item.rfind("max-speed=", 0) == 0)
                        out.maxSpeed = ParseRate(item.substr(10)).value_or(0);
                    else if (item.rfind("mirror=", 0) == 0 && item.size() > 7)
                        out.mirrors.push_back(UnescapeListItem(item.substr(7)));
                    else if (item.rfind("channel=", 0) == 0)
                        out.channel = item.substr(8);
                    else if (item.rfind("proxy=", 0) == 0)
                        out.proxy = UnescapeListItem(item.substr(6));
                    start = comma + 1;
                }
            }
        }
    } catch (const std::out_of_range&) {
        // Other bytes after field 6: ignored.
    }
    return true;
}

bool ParseSettingsResource(std::string_view scrambled, Settings& out)
{
    // Parsing into a local leaves out untouched on failure.
    SettingsTexts t;
    if (!ParseSettingsTexts(scrambled, t))
        return false;
    out.reservedText = t.fields[0];
    out.baseAddress = t.fields[1];
    out.shortcutName = t.fields[2];
    out.noShortcut = FlagFromText(t.fields[3]);
    out.spareFlag = FlagFromText(t.fields[4]);
    out.gamePath = t.fields[5];
    out.publicKeys = t.publicKeys;
    out.requireUpdate = t.requireUpdate;
    out.maxSpeed = t.maxSpeed;
    out.mirrors = t.mirrors;
    out.channel = t.channel;
    out.proxy = t.proxy;
    return true;
}

std::string EncodeSettingsResource(const std::u16string& reserved, const std::u16string& baseAddress,
                                   const std::u16string& shortcutName, const std::u16string& noShortcutText,
                                   const std::u16string& spareText, const std::u16string& gamePath,
                                   const std::vector<std::string>& publicKeys, const PlayerOptions& player)
{
    std::u16string keys;
    if (!publicKeys.empty()) {
        keys = std::u16string(PublicKeysMark);
        for (size_t i = 0; i < publicKeys.size(); ++i)
            keys += (i ? u"," : u"") + Utf8ToUtf16(publicKeys[i]);
    }
    std::u16string options;
    // This condition has to name every option: one missing here would not be written when it is
    // the only one set.
    if (player.requireUpdate || player.maxSpeed || !player.mirrors.empty() || !player.channel.empty() ||
        !player.proxy.empty()) {
        std::string list;
        if (player.requireUpdate)
            list = "require-update";
        if (player.maxSpeed)
            list += (list.empty() ? "" : ",") + ("max-speed=" + std::to_string(player.maxSpeed));
        for (const std::string& mirror : player.mirrors)
            list += (list.empty() ? "" : ",") + ("mirror=" + EscapeListItem(mirror));
        if (!player.channel.empty())
            list += (list.empty() ? "" : ",") + ("channel=" + player.channel);
        if (!player.proxy.empty())
            list += (list.empty() ? "" : ",") + ("proxy=" + EscapeListItem(player.proxy));
        options = std::u16string(PlayerOptionsMark) + Utf8ToUtf16(list);
    }
    std::string plain;
    // The order is the file format: ParseSettingsTexts tells fields apart by position alone. With
    // options but no keys, keys goes out as a zero count to hold its place.
    const std::u16string* fields[] = {&reserved, &baseAddress, &shortcutName, &noShortcutText, &spareText, &gamePath,
                                      &keys, &options};
    for (const std::u16string* f : fields) {
        // Trailing empty fields are left out, as a launcher branded before them had it.
        if ((f == &keys && keys.empty() && options.empty()) || (f == &options && options.empty()))
            break;
        // The count has 16 bits; a longer text would store a wrapped count, and the reader would
        // take the rest of the text for the following fields.
        if (f->size() > 0xFFFF)
            throw std::length_error("a settings text is longer than 65535 UTF-16 code units");
        plain.push_back(static_cast<char>(f->size() & 0xFF));
        plain.push_back(static_cast<char>(f->size() >> 8));
        for (char16_t c : *f) {
            plain.push_back(static_cast<char>(c & 0xFF));
            plain.push_back(static_cast<char>(c >> 8));
        }
    }
    // Done last and over the whole buffer, since the table index follows from a byte's position
    // counted from the start.
    Scramble(plain);
    return plain;
}

Settings::Settings(uint16_t resourceId, uint64_t initialStoredTimestamp) : storedTimestamp(initialStoredTimestamp)
{
    std::optional<std::string> data = FindResource(RT_RCDATA, ResName(resourceId));
    // A resource cut short is as good as none: the launcher cannot run on half a configuration.
    if (!data || !ParseSettingsResource(*data, *this)) {
        // Shown before the throw because LoadSettings swallows the exception and its message.
        MessageBox(u"No settings. Please use Brandsmith.exe", u"Error", MsgIcon::Error);
        throw std::runtime_error("No resource!");
    }
}

// "/opt/g" with "bin\game.exe" gives "/opt/g/bin/data.dat". A game path without a separator puts
// the file directly in the launcher folder, and an empty launcher folder gets no leading "/".
std::string DataDatPath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    std::string folderPart;
    const size_t sep = gamePath.find_last_of(u"\\/");
    if (sep != std::u16string::npos) {
        folderPart = Utf16ToUtf8(gamePath.substr(0, sep + 1));
        for (char& c : folderPart)
            if (c == '\\')
                c = '/';
    }
    std::string folder = launcherFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + folderPart + "data.dat";
}

// Default-constructed on the first call and empty until LoadSettings assigns to it; references
// handed out earlier see the new contents.
Settings& GlobalSettings()
{
    static Settings settings;
    return settings;
}

bool LoadSettings()
{
    try {
        // Every field, the players' options (mirrors, channel, proxy) among them.
        Settings& g = GlobalSettings();
        // The temporary is built first, so a missing resource throws before the old record is
        // touched. The assignment also resets the time stamp to 0, which stays when there is no
        // "data.dat".
        g = Settings(SettingsResourceId, 0);

        const std::string path = DataDatPath(Platform().LauncherFolder(), g.gamePath);
        if (PathInfo(path)) {
            OsFile f = OsFile::OpenRead(path);
            if (!f.IsOpen())
                throw std::runtime_error("cannot open " + path);
            unsigned char buf[8] = {};
            // A read may return fewer bytes than asked for, hence the loop. A file shorter than 8
            // bytes leaves the remaining high bytes zero.
            for (size_t got = 0; got < sizeof buf;) {
                const int64_t n = f.Read(buf + got, sizeof buf - got);
                if (n < 0)
                    throw std::runtime_error("cannot read " + path);
                if (n == 0)
                    break;
                got += static_cast<size_t>(n);
            }
            uint64_t v = 0;
            // Lowest byte first, whatever the host's byte order: six zero bytes, F0, 3F give
            // 0x3FF0000000000000, the bit pattern of 1.0.
            for (int i = 0; i < 8; ++i)
                v |= static_cast<uint64_t>(buf[i]) << (8 * i);
            g.storedTimestamp = v;
        }
        return true;
    } catch (...) {
        return false;
    }
}

void LoadSettingsOrExit()
{
    if (!LoadSettings())
        Platform().ExitProcess(1);
}
