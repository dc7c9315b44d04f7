#pragma once
// Writing "files.xml": what publish serves and what the tests publish.
#include "manifest/File.h"
#include "manifest/Manifest.h"

#include <string>

// The text of "files.xml" as manifest writers write it: the self entry (when its
// path is not empty) first, then one empty element per line with the attributes
// in the order path, size, hash, sha256 (when set), length (when known),
// timestamp (when not 0), once.
// The root carries the seal's attributes when they are given. An entry (the self
// entry too) with patches holds one "patch" element per patch (base, size, hash, sha256).
std::string WriteManifest(const FileSet& entries, const File& self, const ManifestSeal& seal = {});
std::string WriteManifest(const FileList& entries, const File& self, const ManifestSeal& seal = {});
