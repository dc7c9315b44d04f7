/*
 * Builds the manifest as one string, appending from front to back. Both WriteManifest overloads
 * end in the Write template, which writes the root with its attributes, then hands the self entry
 * and the other entries to AppendEntry. That in turn uses the small Append helpers for text,
 * digests, objects and pack places. The pack list is shared between the two levels: the root lists
 * the packs, and entries and patches refer to them by their index in that list. Entries come out
 * in the order their container iterates.
 */
#include "manifest/ManifestWriter.h"

#include "trust/Sha256.h"
#include "Text.h"

#include <cstdio>

namespace {
// Works on UTF-8 bytes after the conversion. Every byte of a multi-byte character is 0x80 or
// above, so none can be mistaken for one of the ASCII cases. For example, "a&b" becomes "a&amp;b".
void AppendEscaped(std::string& out, const std::u16string& text)
{
    for (char c : Utf16ToUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Line ends and tabs inside a value would be read back as blanks.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

void AppendObject(std::string& out, const std::optional<Sha256Digest>& object)
{
    if (!object)
        return;
    out += " object=\"";
    out += Sha256Hex(*object);
    out += '"';
}

// Writes nothing unless the place has an object beside it and its index exists in packs, since a
// reader drops a place it cannot check or find. Pack 2 at offset 4096 gives pack="2:4096" and
// needs at least three packs in the list.
void AppendPackPlace(std::string& out, const std::optional<PackPlace>& place, const std::optional<Sha256Digest>& object,
                     const PackList& packs)
{
    if (!place || !object || place->pack >= packs.size())
        return;
    out += " pack=\"";
    out += std::to_string(place->pack);
    out += ':';
    out += std::to_string(place->offset);
    out += '"';
}

void AppendEntry(std::string& out, const File& f, bool isSelf, const PackList& packs)
{
    // Self wins over critical, so a self entry marked critical is still written as "self". The
    // closing tag at the end must choose in the same order, or the XML no longer matches up.
    out += isSelf ? "<self" : f.critical ? "<critical" : "<normal";
    out += " path=\"";
    AppendEscaped(out, f.path);
    out += "\" size=\"";
    out += std::to_string(f.size);
    out += "\" hash=\"";
    AppendHash(out, f.hash);
    out += '"';
    if (f.hasSha256) {
        out += " sha256=\"";
        out += Sha256Hex(f.sha256);
        out += '"';
    }
    // After the digests: the attributes older publishers wrote keep their order around it.
    if (f.length >= 0) {
        // A negative length means unknown and is left out; 0 is a real length and is written.
        out += " length=\"";
        out += std::to_string(f.length);
        out += '"';
    }
    if (!isSelf && f.timestamp != 0) {
        char buf[24];
        // Sixteen capital hexadecimal digits, padded with zeros: 0x1D9 becomes "00000000000001D9".
        // With the closing null that takes 17 of the 24 bytes. The cast gives the argument exactly
        // the type that %llX expects.
        std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(f.timestamp));
        out += " timestamp=\"";
        out += buf;
        out += '"';
    }
    if (!isSelf && f.once)
        out += " once=\"once\"";
    AppendObject(out, f.object);
    if (!isSelf)
        AppendPackPlace(out, f.packed, f.object, packs);
    // Without patches the element closes itself, so an entry stays on one line.
    if (f.patches.empty()) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    for (const PatchRef& p : f.patches) {
        // The first kind keeps the element launchers have read since patches came;
        // the others get one those launchers skip without a request.
        if (p.kind == 1) {
            out += "<patch base=\"";
        } else {
            out += "<delta kind=\"";
            out += std::to_string(p.kind);
            out += "\" base=\"";
        }
        AppendHash(out, p.base);
        out += "\" size=\"";
        out += std::to_string(p.size);
        out += "\" hash=\"";
        AppendHash(out, p.hash);
        out += '"';
        if (p.hasSha256) {
            out += " sha256=\"";
            out += Sha256Hex(p.sha256);
            out += '"';
        }
        AppendObject(out, p.object);
        // Launchers from before packed patches skip it and ask for the object alone.
        if (!isSelf)
            AppendPackPlace(out, p.packed, p.object, packs);
        out += "/>\n";
    }
    out += isSelf ? "</self>\n" : f.critical ? "</critical>\n" : "</normal>\n";
}

// A template because FileSet and FileList need only size() and iteration here, which keeps the
// output rules the same for both.
template <class Entries>
std::string Write(const Entries& entries, const File& self, const ManifestSeal& seal, const std::string& store,
                  const PackList& packs)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files";
    if (seal.serial) {
        out += " serial=\"";
        // The seal's strings are UTF-8 already; they pass through UTF-16 because AppendEscaped
        // takes that and converts back.
        AppendEscaped(out, Utf8ToUtf16(*seal.serial));
        out += '"';
    }
    if (seal.expires) {
        out += " expires=\"";
        AppendEscaped(out, Utf8ToUtf16(*seal.expires));
        out += '"';
    }
    if (!store.empty()) {
        out += " store=\"";
        AppendEscaped(out, Utf8ToUtf16(store));
        out += '"';
    }
    if (!packs.empty()) {
        out += " packs=\"";
        for (size_t i = 0; i < packs.size(); ++i) {
            if (i > 0)
                out += ' ';
            // The position in this list is the number that the "pack" attributes use, so the list
            // must be written in the same order the places were assigned against.
            out += Sha256Hex(packs[i].object);
            out += ':';
            out += std::to_string(packs[i].size);
        }
        out += '"';
    }
    out += ">\n";
    // An estimate of 120 bytes per entry that only saves reallocations; longer entries still fit,
    // because the string grows.
    out.reserve(out.size() + entries.size() * 120);
    if (!self.path.empty())
        AppendEntry(out, self, true, packs);
    // An entry is skipped only when its path is empty and its size is 0. One with an empty path
    // but a size is still written, whereas self is judged by its path alone.
    for (const File& f : entries)
        if (!f.path.empty() || f.size != 0)
            AppendEntry(out, f, false, packs);
    out += "</files>\n";
    return out;
}
} // namespace

void AppendHash(std::string& out, const Digest& d)
{
    static const char hex[] = "0123456789abcdef";
    for (uint8_t b : d) {
        // High half first, so the byte 0x0A is written as "0a".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
}

std::string WriteManifest(const FileSet& entries, const File& self, const ManifestSeal& seal,
                          const std::string& store, const PackList& packs)
{
    return Write(entries, self, seal, store, packs);
}
std::string WriteManifest(const FileList& entries, const File& self, const ManifestSeal& seal,
                          const std::string& store, const PackList& packs)
{
    return Write(entries, self, seal, store, packs);
}
