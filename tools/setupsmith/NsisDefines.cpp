#include "NsisDefines.h"

#include "LauncherFacts.h"

std::string NsisQuoted(std::string_view text)
{
    // "$$" would not do: makensis still replaces a "${NAME}" after it. The
    // script sets $Dollar to "$" before it shows or uses any of these texts.
    std::string out = "\"";
    for (char c : text) {
        if (c == '$')
            out += "$Dollar";
        else if (c == '"')
            out += "$\\\"";
        else
            out += c;
    }
    return out + "\"";
}

std::string DefinesFile(const SetupDefinition& setup)
{
    std::string out = "; Written by setupsmith.\n";
    auto define = [&](const char* name, const std::string& value) {
        out += std::string("!define ") + name + " " + value + "\n";
    };
    define("GAME_NAME", NsisQuoted(setup.gameName));
    define("GAME_KEY", NsisQuoted(setup.gameName));
    if (!setup.publisher.empty())
        define("PUBLISHER", NsisQuoted(setup.publisher));
    define("LAUNCHER_FILE", NsisQuoted(setup.launcherFile));
    define("LAUNCHER_LINK_TIME", std::to_string(setup.launcherLinkTime));
    define("DISPLAY_VERSION", NsisQuoted(DisplayVersion(setup.launcherLinkTime)));
    define("DEFAULT_PARENT", NsisQuoted(setup.defaultParent));
    define("DESKTOP_LINK", NsisQuoted(setup.desktopLink));
    // Without an icon of their own the shortcuts show the launcher's; with one,
    // the uninstaller's, which carries it.
    if (setup.icon) {
        define("ICON_FILE", "\"icon.ico\"");
        define("SHORTCUT_ICON", "\"$INSTDIR\\uninstall.exe\"");
    } else {
        define("SHORTCUT_ICON", "\"$INSTDIR\\${LAUNCHER_FILE}\"");
    }
    if (!setup.licenseFile.empty())
        define("LICENSE_FILE", NsisQuoted(setup.licenseFile));
    return out;
}
