#pragma once
// Reading "files.xml" into the entry set and the self entry, apart from how its
// problems are shown, so that the operator's tools can use the same rules.
#include "manifest/File.h"

#include <cstdint>
#include <optional>
#include <string>

struct ManifestResult {
    bool ok = true;
    std::u16string text;    // what went wrong (the XML library's description, or our own)
    std::u16string caption; // "Error in XML file!"
};

// What a signed manifest's root element says of the manifest as a whole: its
// serial, which grows with every publish, and the moment it expires (UTC text).
struct ManifestSeal {
    std::optional<std::string> serial;
    std::optional<std::string> expires;
    // Not an attribute: what ReadManifest found while reading the entries, so that
    // the trust checks need not walk them all again. The path of an entry without a
    // usable SHA-256: the self entry's when it lacks one, else the lowest such path.
    std::optional<std::u16string> withoutSha256;
};

// Fills entries (emptied first, only once the document is accepted) and self.
// Returns !ok for a document that cannot be used; throws std::runtime_error for a
// bad digest ("Invalid hash: ...") or time stamp ("'0x...' is not a valid integer value").
// The text is parsed where it lies (pass it with std::move when it is not needed
// afterwards: a large manifest is then never copied).
// An entry's "sha256" attribute, when it holds 64 hexadecimal digits, sets
// hasSha256 and sha256; seal (when given) receives the root's attributes and
// withoutSha256.
// An entry's or patch's "object" attribute (64 hexadecimal digits) names its
// object in the content-addressed store; store (when given) receives the root's
// "store" attribute, the store's folder relative to the manifest's address, or
// stays empty when the manifest names none. A store that is not a relative
// folder below the manifest ("objects/", "cdn/store/") makes the document unusable.
// A staged rollout: the root's "rollout" (a share of installations, 0 to 100)
// and "rollout-manifest" (a file name beside the manifest, the version they
// take instead). Installations outside the share, and launchers that know
// nothing of rollouts, follow the manifest itself. Attributes that are not a
// share and a plain file name count as no rollout.
struct ManifestRollout {
    int percent = -1; // -1: none
    std::string manifest;
    bool Offered() const { return percent >= 0; }
};

// Packs: the root's "packs" lists them ("<sha256>:<size>", separated by blanks),
// an entry's "pack" ("<number in that list>:<offset>") says where its object
// lies in one. A list that cannot be read counts as none; a place that is not
// inside its pack, or whose entry names no object to check the bytes by, is
// left out: the entry's own object serves.
ManifestResult ReadManifest(std::string bytes, FileSet& entries, File& self, ManifestSeal* seal = nullptr,
                            std::string* store = nullptr, ManifestRollout* rollout = nullptr,
                            PackList* packs = nullptr);

// Whether a store folder is one the launcher follows: "/"-separated names of
// letters, digits, ".", "_" and "-", none of them "." or "..", ending with "/".
bool StoreFolderValid(const std::string& store);

