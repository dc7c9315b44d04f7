#pragma once
// The digests the manifest names for each entry: MD5 always, SHA-256 in signed manifests.
#include <array>
#include <cstdint>

using Digest = std::array<uint8_t, 16>;
using Sha256Digest = std::array<uint8_t, 32>;
