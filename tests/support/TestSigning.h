#pragma once
// Signed update trees for tests: a tree published as TestPublish.h does, then
// given a SHA-256 per entry, a serial and an expiry, and signed.
#include "trust/Signature.h"
#include "TestPublish.h"

#include <cstdint>
#include <string>
#include <vector>

// Publish() and then sign: each entry's (and the self entry's) SHA-256 from its
// content. Returns the signed text of files.xml. With a store folder the objects
// are in the store as well, and the manifest names them (Publish).
std::string PublishSigned(const std::string& root, const std::vector<PublishedFile>& files, const KeyPair& key,
                          uint64_t serial, int64_t expires, const PublishedFile* self = nullptr,
                          const std::string& store = {});

// Writes `manifest` as root/files.xml and its signature by `key` as root/files.xml.sig.
void WriteSigned(const std::string& root, const std::string& manifest, const KeyPair& key);

// Seconds since the epoch a day from now, for manifests that have not expired.
int64_t Tomorrow();
