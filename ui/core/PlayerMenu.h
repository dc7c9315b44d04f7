#pragma once
// The window's context menu, as both faces show it: pause or resume the update
// run, the download speed limit the player chooses for this installation
// (run/PlayerSpeed.h), and the channel it follows (install/Channel.h), from the
// list the server gave the last run. Texts follow the active language (0:
// English, 100: Arabic).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDownloaderThread;

struct PlayerMenuItem {
    enum class Kind { Pause, Resume, Speed, Channel, Separator };
    Kind kind = Kind::Separator;
    std::u16string text;
    bool enabled = true;
    bool checked = false; // a speed or channel choice: the one in force
    uint64_t rate = 0;    // a speed choice: bytes per second, 0: no limit
    std::string channel{}; // a channel choice: its name ("default" for the default)
};

// Where the run stands, as the menu needs it.
enum class RunPhase { Running, Paused, Other };
RunPhase PhaseOf(const TDownloaderThread* worker);

// The items, top to bottom: pause or resume (only while a run is going or
// paused), then the limits: none, the operator's (when it is one of its own),
// and the fixed choices; the limit in force is checked. Then, when the server
// lists channels (or the installation follows one), the default channel and
// each listed one, the one followed checked.
std::vector<PlayerMenuItem> PlayerMenuItems(RunPhase phase, uint64_t limitInForce, uint64_t operatorLimit,
                                            int languageBase);

// "No limit", or the rate as "512 KB/s", "2 MB/s" (1024-based), in the language's words.
std::u16string SpeedChoiceText(uint64_t rate, int languageBase);

// What a chosen item does. Pause asks the run to pause; Resume starts a new run
// (startRun); a speed is remembered, and a run under way goes on as a new run
// with it (a transfer keeps the limit it started with; the new run keeps all
// that is in place).
void PlayerMenuChosen(const PlayerMenuItem& item, TDownloaderThread* worker, const std::function<void()>& startRun);

// The server's channels as the last run found them (any thread).
struct ChannelInfo;
void RememberChannels(const std::vector<ChannelInfo>& channels);
// The channel followed: the player's choice, else the operator's; "default" for the default.
std::string ChannelInForce();
// "Channel: Default", "Channel: beta (Public beta)", in the language's words.
std::u16string ChannelChoiceText(const std::string& name, const std::u16string& description, int languageBase);

// The limit for a run: the player's choice remembered beside "data.dat", else the operator's.
uint64_t LimitInForce(uint64_t operatorLimit);
// Remembers the player's choice; false when it could not be written.
bool ChooseLimit(uint64_t rate);
