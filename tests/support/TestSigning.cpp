/*
 * Publishes an update tree whose manifest carries digests and a signature. PublishSigned lets
 * Publish write the objects and a plain manifest, reads that back, adds SHA-256 digests, serial
 * and expiry, and hands the new text to WriteSigned, which overwrites files.xml and puts the
 * signature beside it.
 */
#include "TestSigning.h"

#include "manifest/Manifest.h"
#include "manifest/ManifestWriter.h"
#include "trust/Sha256.h"
#include "Text.h"
#include "trust/UtcTime.h"

#include <map>
#include <stdexcept>

std::string PublishSigned(const std::string& root, const std::vector<PublishedFile>& files, const KeyPair& key,
                          uint64_t serial, int64_t expires, const PublishedFile* self, const std::string& store)
{
    std::string r = root;
    if (!r.empty() && r.back() != '/')
        r += '/';
    const std::string plain = Publish(r, files, self, store);
    FileSet entries;
    File selfEntry;
    if (!ReadManifest(plain, entries, selfEntry).ok)
        throw std::runtime_error("PublishSigned: the published manifest does not read back");
    // Keyed by UTF-16 path, as the entries read back are; at() below throws when a manifest path
    // has no published file.
    std::map<std::u16string, std::string> contents;
    for (const PublishedFile& f : files)
        contents[Utf8ToUtf16(f.path)] = f.content;
    FileSet sealed;
    for (File f : entries) {
        f.hasSha256 = true;
        f.sha256 = Sha256Of(contents.at(f.path));
        sealed.insert(f);
    }
    if (self) {
        selfEntry.hasSha256 = true;
        selfEntry.sha256 = Sha256Of(self->content);
    }
    ManifestSeal seal;
    seal.serial = std::to_string(serial);
    seal.expires = UtcText(expires);
    const std::string text = WriteManifest(sealed, selfEntry, seal, store);
    WriteSigned(r, text, key);
    return text;
}

void WriteSigned(const std::string& root, const std::string& manifest, const KeyPair& key)
{
    std::string r = root;
    if (!r.empty() && r.back() != '/')
        r += '/';
    WriteFileBytes(r + "files.xml", manifest);
    // Signs the same bytes that went into files.xml, so a later change to that file no longer
    // matches.
    WriteFileBytes(r + "files.xml.sig", SignatureFileText({Sign(manifest, key.secretKey)}));
}

int64_t Tomorrow() { return UtcNow() + 86400; }
