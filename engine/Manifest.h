#pragma once
// Reading "files.xml" into the entry set and the self entry, apart from how its
// problems are shown, so that the operator's tools can use the same rules.
#include "File.h"

#include <string>

struct ManifestResult {
    bool ok = true;
    std::u16string text;    // what went wrong (the XML library's description, or our own)
    std::u16string caption; // "Error in XML file!"
};

// Fills entries (emptied first, only once the document is accepted) and self.
// Returns !ok for a document that cannot be used; throws std::runtime_error for a
// bad digest ("Invalid hash: ...") or time stamp ("'0x...' is not a valid integer value").
// The text is parsed where it lies (pass it with std::move when it is not needed
// afterwards: a large manifest is then never copied).
ManifestResult ReadManifest(std::string bytes, FileSet& entries, File& self);

// The text of "files.xml" as manifest writers write it: the self entry (when its
// path is not empty) first, then one empty element per line with the attributes
// in the order path, size, hash, timestamp (when not 0), once.
std::string WriteManifest(const FileSet& entries, const File& self);
std::string WriteManifest(const FileList& entries, const File& self);
