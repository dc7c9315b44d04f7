#pragma once
// Defines.nsh, the part of the installer script that setupsmith writes: every
// operator text the installer shows or uses, escaped for NSIS.
#include <cstdint>
#include <string>
#include <string_view>

struct SetupDefinition {
    std::string gameName;      // also the folder's and the Start menu shortcut's name
    std::string publisher;     // empty: none
    std::string launcherFile;  // the launcher's file name in the game's folder
    uint32_t launcherLinkTime = 0;
    std::string defaultParent; // the folder the game's folder goes into by default
    std::string desktopLink;   // the desktop shortcut's name
    bool icon = false;         // icon.ico lies beside the script
    std::string licenseFile;   // beside the script; empty: no licence page
};

// `text` as an NSIS string in double quotes that stands for exactly that text at
// run time: no "$" in it reads as a variable, no "${" as a define.
std::string NsisQuoted(std::string_view text);

std::string DefinesFile(const SetupDefinition& setup);
