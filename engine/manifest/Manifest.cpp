#include "manifest/Manifest.h"

#include "manifest/DocumentMemory.h"
#include "patch/Patch.h"
#include "trust/Sha256.h"
#include "Text.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <stdexcept>

namespace {
// The time stamp attribute holds the double's bit pattern as 1 to 16 significant
// hexadecimal digits; anything else is rejected the way an integer conversion of
// "0x" and the value is.
uint64_t ReadTimestamp(const char* value)
{
    const char* p = value;
    while (*p == '0')
        ++p;
    size_t significant = 0;
    uint64_t bits = 0;
    bool ok = *value != '\0';
    for (const char* q = value; *q && ok; ++q) {
        char c = *q;
        int v = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (v < 0)
            ok = false;
        else if (q >= p && ++significant > 16)
            ok = false;
        else
            bits = bits << 4 | static_cast<uint64_t>(v);
    }
    if (!ok)
        throw std::runtime_error(std::string("'0x") + value + "' is not a valid integer value");
    return bits;
}

std::u16string Attr(const pugi::xml_node& node, const char* name)
{
    pugi::xml_attribute a = node.attribute(name);
    return a ? Utf8ToUtf16Truncated(a.value()) : std::u16string();
}

void ReadSha256(const pugi::xml_node& node, File& f)
{
    if (pugi::xml_attribute a = node.attribute("sha256"))
        if (const std::optional<Sha256Digest> d = ParseSha256Hex(a.value())) {
            f.sha256 = *d;
            f.hasSha256 = true;
        }
}

std::optional<Digest> Md5Attr(const pugi::xml_node& node, const char* name)
{
    try {
        return ParseHash(Utf8ToUtf16Truncated(node.attribute(name).value()), HashRule::Self);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// An entry's or a patch's place in a pack: only for an object the store names,
// inside the pack the list gives. A place that cannot be used is left out: the
// object alone serves.
std::optional<PackPlace> ReadPackPlace(const pugi::xml_node& node, const std::optional<Sha256Digest>& object,
                                       int64_t size, const PackList& packs)
{
    const std::string_view text = node.attribute("pack").value();
    const size_t colon = text.find(':');
    if (packs.empty() || !object || colon == std::string_view::npos)
        return std::nullopt;
    PackPlace place;
    const auto [numberEnd, numberError] = std::from_chars(text.data(), text.data() + colon, place.pack);
    const auto [offsetEnd, offsetError] = std::from_chars(text.data() + colon + 1, text.data() + text.size(), place.offset);
    if (numberError != std::errc() || numberEnd != text.data() + colon || offsetError != std::errc() ||
        offsetEnd != text.data() + text.size() || place.pack >= packs.size() || place.offset < 0 ||
        place.offset > packs[place.pack].size - size)
        return std::nullopt;
    return place;
}

// Patches are child elements of an entry, which launchers without patches skip.
// A patch that cannot be read is left out: the full object serves instead.
// Kinds other than the first are "delta" elements that say their kind; a kind
// this launcher does not apply is left out too, without a request.
void ReadPatches(const pugi::xml_node& node, File& f, const PackList& packs)
{
    for (pugi::xml_node p = node.first_child(); p; p = p.next_sibling()) {
        PatchRef r;
        if (std::strcmp(p.name(), "patch") == 0) {
            r.kind = 1;
        } else if (std::strcmp(p.name(), "delta") == 0) {
            r.kind = p.attribute("kind").as_int(0);
            if (r.kind == 1 || !PatchKindKnown(r.kind)) continue;
        } else {
            continue;
        }
        const std::optional<Digest> base = Md5Attr(p, "base"), hash = Md5Attr(p, "hash");
        r.size = p.attribute("size").as_llong(0);
        if (!base || !hash || !ObjectSizeUsable(r.size)) continue;
        r.base = *base;
        r.hash = *hash;
        if (const std::optional<Sha256Digest> d = ParseSha256Hex(p.attribute("sha256").value())) {
            r.sha256 = *d;
            r.hasSha256 = true;
        }
        r.object = ParseSha256Hex(p.attribute("object").value());
        r.packed = ReadPackPlace(p, r.object, r.size, packs);
        f.patches.push_back(r);
    }
}

std::optional<std::string> RootAttr(const pugi::xml_node& root, const char* name)
{
    pugi::xml_attribute a = root.attribute(name);
    return a ? std::optional<std::string>(a.value()) : std::nullopt;
}

ManifestRollout ReadRollout(const pugi::xml_node& root)
{
    ManifestRollout rollout;
    const std::string_view share = root.attribute("rollout").value();
    const std::string_view name = root.attribute("rollout-manifest").value();
    int percent = 0;
    const auto [end, error] = std::from_chars(share.data(), share.data() + share.size(), percent);
    if (share.empty() || error != std::errc() || end != share.data() + share.size() || percent < 0 || percent > 100)
        return rollout;
    // A name beside the manifest, never a path: the server's folder decides where it lies.
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return rollout;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return rollout;
    rollout.percent = percent;
    rollout.manifest = name;
    return rollout;
}

PackList ReadPackList(const pugi::xml_node& root)
{
    PackList packs;
    std::string_view text = root.attribute("packs").value();
    while (!text.empty()) {
        const size_t blank = text.find(' ');
        const std::string_view token = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        if (token.empty())
            continue;
        const size_t colon = token.find(':');
        PackRef pack;
        const std::optional<Sha256Digest> object =
            colon == std::string_view::npos ? std::nullopt : ParseSha256Hex(token.substr(0, colon));
        const std::string_view size = colon == std::string_view::npos ? std::string_view() : token.substr(colon + 1);
        const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), pack.size);
        if (!object || size.empty() || error != std::errc() || end != size.data() + size.size() ||
            !ObjectSizeUsable(pack.size))
            return {};
        pack.object = *object;
        packs.push_back(pack);
    }
    return packs;
}

struct TimestampNode {
    bool operator()(const pugi::xml_node& n) const { return std::strcmp(n.name(), "timestamp") == 0; }
};
} // namespace

bool StoreFolderValid(const std::string& store)
{
    if (store.empty() || store.back() != '/')
        return false;
    size_t start = 0;
    while (start < store.size()) {
        const size_t end = store.find('/', start);
        const std::string_view name(store.data() + start, end - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
                return false;
        start = end + 1;
    }
    return true;
}

ManifestResult ReadManifest(std::string bytes, FileSet& entries, File& self, ManifestSeal* seal, std::string* store,
                            ManifestRollout* rollout, PackList* packsRead)
{
    // Manifests carry no byte-order mark; one that does is read as if it had none.
    size_t skip = bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;

    // Declared first, so that it outlives the document.
    DocumentMemory memory(DocumentMemory::ExpectedFor(bytes.size()));
    pugi::xml_document doc;
    pugi::xml_parse_result parsed =
        // The string's terminating zero is handed over too: the parser then sees
        // the same text as when it copies the buffer and ends it with a zero itself.
        doc.load_buffer_inplace(bytes.data() + skip, bytes.size() + 1 - skip, pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return {false, Utf8ToUtf16(parsed.description()), u"Error in XML file!"};

    pugi::xml_node root = doc.document_element();
    if (doc.find_node(TimestampNode()))
        return {false, u"Invalid XML (contains <timestamp />)!", u"Error in XML file!"};

    if (seal)
        seal->withoutSha256.reset();
    if (pugi::xml_attribute a = root.attribute("store")) {
        if (!StoreFolderValid(a.value()))
            return {false, u"Invalid store: " + Utf8ToUtf16Truncated(a.value()), u"Error in XML file!"};
        if (store)
            *store = a.value();
    } else if (store) {
        store->clear();
    }
    if (rollout)
        *rollout = ReadRollout(root);
    const PackList packs = ReadPackList(root);
    pugi::xml_node child = root.first_child();
    if (child && std::strcmp(child.name(), "self") == 0) {
        self = File();
        self.path = Attr(child, "path");
        self.hash = ParseHash(Attr(child, "hash"), HashRule::Self);
        self.size = child.attribute("size").as_llong(-1);
        if (child.attribute("size") && !ObjectSizeUsable(self.size))
            return {false, u"Invalid size: " + self.path, u"Error in XML file!"};
        self.length = child.attribute("length").as_llong(-1);
        ReadSha256(child, self);
        self.object = ParseSha256Hex(child.attribute("object").value());
        ReadPatches(child, self, {}); // the self entry travels alone, its patches too
        if (seal && !self.path.empty() && !self.hasSha256)
            seal->withoutSha256 = self.path;
        child = child.next_sibling();
    } else {
        self = File();
    }

    if (seal) {
        seal->serial = RootAttr(root, "serial");
        seal->expires = RootAttr(root, "expires");
    }
    const File* lacking = nullptr; // the lowest entry without a SHA-256
    entries.clear();
    for (; child; child = child.next_sibling()) {
        pugi::xml_attribute ts = child.attribute("timestamp");
        File f(std::strcmp(child.name(), "critical") == 0, static_cast<bool>(child.attribute("once")),
               Attr(child, "path"), Attr(child, "hash"), child.attribute("size").as_llong(0),
               ts ? ReadTimestamp(ts.value()) : 0);
        if (!ObjectSizeUsable(f.size))
            return {false, u"Invalid size: " + f.path, u"Error in XML file!"};
        f.length = child.attribute("length").as_llong(-1);
        ReadSha256(child, f);
        f.object = ParseSha256Hex(child.attribute("object").value());
        f.packed = ReadPackPlace(child, f.object, f.size, packs);
        ReadPatches(child, f, packs);
        // Published manifests come sorted, so the end is nearly always the right place to look.
        const size_t before = entries.size();
        const auto placed = entries.insert(entries.end(), std::move(f));
        // Checked here, while the entry is at hand; a repeated path keeps its first entry.
        if (!placed->hasSha256 && entries.size() > before && (!lacking || FilePathLess()(*placed, *lacking)))
            lacking = &*placed;
    }
    if (seal && lacking && !seal->withoutSha256) // the self entry is named first
        seal->withoutSha256 = lacking->path;
    if (packsRead)
        *packsRead = packs;
    return {};
}
