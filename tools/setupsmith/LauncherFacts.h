#pragma once
// What the installer needs to know of the branded launcher it carries.
#include <cstdint>
#include <optional>
#include <string>

struct LauncherFacts {
    // The link time of its PE header: what "newer" means between two launchers
    // (branding and signing leave it alone; every later build has a later one).
    uint32_t linkTime = 0;
    // The desktop shortcut the launcher makes of itself, as its settings name it;
    // empty when it makes none.
    std::string desktopShortcut;
};

// Reads a 64-bit Windows launcher branded by brandsmith (signed or not); nothing,
// with the reason in error, for anything else.
std::optional<LauncherFacts> ReadLauncherFacts(const std::string& path, std::string* error);

// The link time as the uninstall entry's DisplayVersion: "year.month.day.hhmm" (UTC),
// which sorts as the builds do.
std::string DisplayVersion(uint32_t linkTime);
