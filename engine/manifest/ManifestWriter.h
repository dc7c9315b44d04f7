#pragma once
// Writing "files.xml": what publish serves and what the tests publish.
#include "manifest/File.h"
#include "manifest/Manifest.h"

#include <string>

// The text of "files.xml" as manifest writers write it: the self entry (when its
// path is not empty) first, then one empty element per line with the attributes
// in the order path, size, hash, sha256 (when set), length (when known),
// timestamp (when not 0), once, object (when set).
// The root carries the seal's attributes when they are given, then "store" when
// not empty. An entry (the self entry too) with patches holds one element per
// patch: "patch" (base, size, hash, sha256, object) for the zstd kind, "delta"
// (kind, then the same) for the others, which launchers that know only the
// first skip. With packs, the root's last attribute lists them and each entry
// placed in one says where, after its object ("pack").
std::string WriteManifest(const FileSet& entries, const File& self, const ManifestSeal& seal = {},
                          const std::string& store = {}, const PackList& packs = {});
std::string WriteManifest(const FileList& entries, const File& self, const ManifestSeal& seal = {},
                          const std::string& store = {}, const PackList& packs = {});

// An MD5 as the manifest writes it: 32 small hexadecimal digits.
void AppendHash(std::string& out, const Digest& d);
