#pragma once
// What the launcher's buttons do, apart from the calls that do it: which
// program Start runs (and when it refuses), the pages the link buttons open,
// and whether the background window makes the desktop shortcut.
#include <functional>
#include <optional>
#include <string>

// The game's path: the launcher's folder (ending in its separator) followed by
// the configured game path, its "\" and "/" turned into separator. Nothing when
// that path is a module of the launcher's own process (the game path names the
// launcher itself): Start then runs nothing, yet the launcher ends.
std::optional<std::string> GameToStart(const std::string& launcherFolder, const std::u16string& gamePath,
                                       char separator, const std::function<bool(const std::string&)>& isLoadedModule);

// The link buttons' fixed pages; the forum has none.
enum class LinkButton { Website, Community, Donation, Account, Forum };
const char* LinkAddress(LinkButton button);

// The shortcut's description.
inline constexpr char16_t kShortcutDescription[] = u"Play Aurelion";
