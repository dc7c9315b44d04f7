/*
 * Settles which program Start runs and which page a link button opens, without running or opening
 * anything itself.
 */
#include "Actions.h"
#include "Text.h"

std::optional<std::string> GameToStart(const std::string& launcherFolder, const std::u16string& gamePath,
                                       char separator, const std::function<bool(const std::string&)>& isLoadedModule)
{
    std::string relative = Utf16ToUtf8(gamePath);
    for (char& c : relative)
        if (c == '\\' || c == '/')
            c = separator;
    // Joined as is: "/opt/a/" and "bin\game.exe" with separator '/' give "/opt/a/bin/game.exe".
    const std::string game = launcherFolder + relative;
    if (isLoadedModule && isLoadedModule(game))
        return std::nullopt;
    return game;
}

const char* LinkAddress(LinkButton button)
{
    switch (button) {
    case LinkButton::Website: return "https://aurelion.example/";
    case LinkButton::Community: return "https://aurelion.example/community";
    case LinkButton::Donation: return "https://aurelion.example/support";
    case LinkButton::Account: return "https://aurelion.example/account/register";
    case LinkButton::Forum: break;
    }
    // The forum ends here, so callers get an empty string, not null.
    return "";
}
