#pragma once
// Where an object lies on the update server, relative to the base address.
#include <string>

// The address part of an object fetched by its own request (a large entry, a
// patch, the self entry): escaped UTF-8 with "/" between folders.
std::string SingleFileAddressPath(const std::u16string& path);
