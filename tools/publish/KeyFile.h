#pragma once
// The operator's private signing key on disk: made once, readable by its owner
// only, never overwritten.
#include "trust/Signature.h"

#include <string>

// Makes a new key pair and writes it to `path` with mode 0600. Throws
// std::runtime_error when the file exists or cannot be written (then nothing stays behind).
KeyPair CreateKeyFile(const std::string& path);

// Reads a key file written by CreateKeyFile. Throws std::runtime_error naming the
// problem. `warning` receives a note when others may read the file.
KeyPair LoadKeyFile(const std::string& path, std::string* warning = nullptr);
