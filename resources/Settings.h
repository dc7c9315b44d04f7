#pragma once
// The configuration an executable carries (written by brandsmith) plus the
// stored manifest time stamp read from "data.dat".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Resource id of the settings (RT_RCDATA).
constexpr uint16_t SettingsResourceId = 64832;

struct Settings {
    std::u16string reservedText;
    std::u16string baseAddress;
    std::u16string shortcutName;
    std::u16string gamePath;
    bool noShortcut = false;
    bool spareFlag = false;
    // Public keys (base64) that manifests must be signed with; empty: unsigned updates.
    std::vector<std::string> publicKeys;
    // The operator's choices for players (PlayerOptionsMark field).
    bool requireUpdate = false; // an unreachable server fails the run: no playing offline
    uint64_t maxSpeed = 0;      // bytes per second for the whole run; 0: no limit
    std::vector<std::string> mirrors; // further base addresses (UTF-8), after baseAddress
    std::string channel;              // the channel followed unless the player chose another; empty: default
    std::string proxy;                // the proxy every request goes through; empty: the environment's
    uint64_t storedTimestamp = 0; // IEEE-754 double as its bit pattern; 0 = none stored

    Settings() = default;
    // Loads and parses the resource of the running executable. When it is
    // absent, or ends before its six fields do, shows "No settings. Please use
    // Brandsmith.exe" and throws std::runtime_error("No resource!").
    Settings(uint16_t resourceId, uint64_t initialStoredTimestamp);
};

// The operator's options for players travel in an eighth field after the keys'
// field (written empty when there are no keys), so that older launchers, which
// read six or seven fields, find theirs unchanged. Its text is this mark followed
// by "require-update", "max-speed=N", "mirror=URL", "channel=NAME" and "proxy=URL" entries
// separated by "," (a mirror's or proxy's "%" and "," written as "%25" and "%2C"); a
// reader skips entries it does not know.
inline constexpr std::u16string_view PlayerOptionsMark = u"player:";
struct PlayerOptions {
    bool requireUpdate = false;
    uint64_t maxSpeed = 0;
    std::vector<std::string> mirrors;
    std::string channel{}; // a channel name (letters, digits, "_", "-": nothing to escape)
    std::string proxy{};   // a proxy's URL, without credentials (brandsmith refuses them)
};

// A rate as players and operators write it: bytes per second, with an optional
// "K" or "M" suffix (1024-based); "0" is no limit. Nothing for anything else.
std::optional<uint64_t> ParseRate(std::string_view text);

// One field: u16 count N, then N UTF-16LE code units. Advances cursor past it.
// Throws std::out_of_range when the field runs past end.
std::u16string ReadField(const unsigned char*& cursor, const unsigned char* end);

// The flag rule: false exactly for the text "0".
bool FlagFromText(std::u16string_view text);

// Parses the scrambled resource bytes into the six fields; false when they do
// not all fit. The time stamp is left alone.
bool ParseSettingsResource(std::string_view scrambled, Settings& out);

// The scrambled resource for six field texts (brandsmith), followed by the
// public-key field when keys are given. Throws std::length_error when a text has
// more than 65,535 code units.
std::string EncodeSettingsResource(const std::u16string& reserved, const std::u16string& baseAddress,
                                   const std::u16string& shortcutName, const std::u16string& noShortcutText,
                                   const std::u16string& spareText, const std::u16string& gamePath,
                                   const std::vector<std::string>& publicKeys = {},
                                   const PlayerOptions& player = {});

// The public keys travel in a seventh field after the six, so that a reader of
// the six still finds them where it looks. The field's text starts with this
// mark and lists the keys separated by ","; bytes after field 6 without the mark
// are ignored as before.
inline constexpr std::u16string_view PublicKeysMark = u"ed25519:";

// The six texts as stored (flags as their texts), and the keys, for showing them.
struct SettingsTexts {
    std::u16string fields[6];
    std::vector<std::string> publicKeys;
    bool requireUpdate = false;
    uint64_t maxSpeed = 0;
    std::vector<std::string> mirrors;
    std::string channel;
    std::string proxy;
};

bool ParseSettingsTexts(std::string_view scrambled, SettingsTexts& out);

// Where "data.dat" lies: the launcher folder, then the folder part of gamePath
// ("\" and "/" both separate), then "data.dat".
std::string DataDatPath(const std::string& launcherFolder, const std::u16string& gamePath);

// The process-wide record.
Settings& GlobalSettings();

// Fills the process-wide record from resource 64832 and "data.dat" beside the
// game path. Any error on the way returns false; the error is not shown.
bool LoadSettings();

// The start-up decision: without settings, the process ends with exit code 1.
void LoadSettingsOrExit();
