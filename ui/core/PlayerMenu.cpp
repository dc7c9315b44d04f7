/*
 * Builds the context menu and carries out what is picked from it. Speed and channel choices are
 * kept in files whose paths are worked out anew on each use from the launcher folder and the game
 * path, so menu and run read the same stored values. The listed channels are the only state held
 * in memory, shared between threads under a mutex. A choice that affects a run under way is stored
 * first, then the run is paused and a new one started.
 */
#include "PlayerMenu.h"

#include "install/Channel.h"
#include "Platform.h"
#include "run/DownloaderThread.h"
#include "run/PlayerSpeed.h"
#include "Settings.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace {

bool Arabic(int languageBase) { return languageBase == 100; }

std::string PlayerSpeedFile()
{
    return PlayerSpeedPath(Platform().LauncherFolder(), GlobalSettings().gamePath);
}

// Guards listedChannels, which one thread may replace while another builds the menu.
std::mutex channelsLock;
std::vector<ChannelInfo> listedChannels;

std::string PlayerChannelFile()
{
    return PlayerChannelPath(Platform().LauncherFolder(), GlobalSettings().gamePath);
}

} // namespace

void RememberChannels(const std::vector<ChannelInfo>& channels)
{
    const std::lock_guard<std::mutex> hold(channelsLock);
    listedChannels = channels;
}

std::string ChannelInForce()
{
    // The operator's channel applies only when no choice is stored. An empty name from either
    // source means the default channel.
    const std::string channel = ReadPlayerChannel(PlayerChannelFile()).value_or(GlobalSettings().channel);
    return channel.empty() ? std::string(DefaultChannel) : channel;
}

std::u16string ChannelChoiceText(const std::string& name, const std::u16string& description, int languageBase)
{
    const bool arabic = Arabic(languageBase);
    std::u16string text = arabic ? u"القناة: " : u"Channel: ";
    // The default channel gets a translated name and drops its description; other names are shown
    // as they are.
    if (name == DefaultChannel)
        return text + (arabic ? u"الافتراضية" : u"Default");
    text += Utf8ToUtf16(name);
    if (!description.empty())
        text += u" (" + description + u")";
    return text;
}

RunPhase PhaseOf(const TDownloaderThread* worker)
{
    if (!worker)
        return RunPhase::Other;
    // The outcome is looked at only once the worker has finished. A run that ended in any way but
    // a pause counts as Other, like no run at all.
    if (!worker->Finished())
        return RunPhase::Running;
    return worker->Outcome().end == RunEnd::Paused ? RunPhase::Paused : RunPhase::Other;
}

std::u16string SpeedChoiceText(uint64_t rate, int languageBase)
{
    const bool arabic = Arabic(languageBase);
    if (rate == 0)
        return arabic ? u"بلا حد للسرعة" : u"No speed limit";
    // From 1048576 bytes per second the unit is MB. 1572864 gives 1.5 and keeps one decimal;
    // 524288 gives exactly 512 and is printed without one.
    const bool mega = rate >= 1024 * 1024;
    const double amount = static_cast<double>(rate) / (mega ? 1024.0 * 1024.0 : 1024.0);
    std::string number = std::to_string(static_cast<uint64_t>(amount));
    if (amount != static_cast<double>(static_cast<uint64_t>(amount))) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", amount);
        number = text;
    }
    const std::u16string unit = arabic ? (mega ? u" ميغابايت/ث" : u" كيلوبايت/ث") : (mega ? u" MB/s" : u" KB/s");
    return (arabic ? u"الحد: " : u"Limit: ") + Utf8ToUtf16(number) + unit;
}

std::vector<PlayerMenuItem> PlayerMenuItems(RunPhase phase, uint64_t limitInForce, uint64_t operatorLimit,
                                            int languageBase)
{
    const bool arabic = Arabic(languageBase);
    std::vector<PlayerMenuItem> items;
    using Kind = PlayerMenuItem::Kind;
    if (phase == RunPhase::Running)
        items.push_back({Kind::Pause, arabic ? u"إيقاف التنزيل مؤقتًا" : u"Pause download"});
    else if (phase == RunPhase::Paused)
        items.push_back({Kind::Resume, arabic ? u"استئناف التنزيل" : u"Resume download"});
    // The separator is added only below a pause or resume item, so the menu never opens with one.
    if (!items.empty())
        items.push_back({});
    std::vector<uint64_t> rates{0};
    rates.insert(rates.end(), std::begin(PlayerSpeedChoices), std::end(PlayerSpeedChoices));
    // The search for the operator's place starts after the leading 0, which keeps "no limit" on
    // top, and relies on the fixed choices being in ascending order. A limit equal to a fixed
    // choice is not listed twice.
    if (operatorLimit && std::find(rates.begin(), rates.end(), operatorLimit) == rates.end())
        rates.insert(std::upper_bound(rates.begin() + 1, rates.end(), operatorLimit), operatorLimit);
    for (uint64_t rate : rates)
        items.push_back({Kind::Speed, SpeedChoiceText(rate, languageBase), true, rate == limitInForce, rate});
    std::vector<ChannelInfo> channels;
    {
        // Copied under the lock, so that the file read and the text building below run without
        // holding it.
        const std::lock_guard<std::mutex> hold(channelsLock);
        channels = listedChannels;
    }
    const std::string followed = ChannelInForce();
    // A channel the server no longer lists is still shown while it is followed.
    if (followed != DefaultChannel &&
        std::none_of(channels.begin(), channels.end(), [&](const ChannelInfo& c) { return c.name == followed; }))
        channels.push_back({followed, {}});
    // Checked before the default is put in front: with nothing else to choose, the channel section
    // is left out.
    if (channels.empty())
        return items;
    items.push_back({});
    channels.insert(channels.begin(), {std::string(DefaultChannel), {}});
    for (const ChannelInfo& c : channels) {
        PlayerMenuItem item{Kind::Channel, ChannelChoiceText(c.name, c.description, languageBase), true,
                            c.name == followed};
        item.channel = c.name;
        items.push_back(std::move(item));
    }
    return items;
}

// A stored 0 is a choice too: it means no limit and overrides the operator's.
uint64_t LimitInForce(uint64_t operatorLimit) { return ReadPlayerSpeed(PlayerSpeedFile()).value_or(operatorLimit); }

bool ChooseLimit(uint64_t rate) { return WritePlayerSpeed(PlayerSpeedFile(), rate); }

void PlayerMenuChosen(const PlayerMenuItem& item, TDownloaderThread* worker, const std::function<void()>& startRun)
{
    // The phase is read again here, as the run may have ended or paused while the menu was open. A
    // pause or resume that no longer fits does nothing.
    const RunPhase phase = PhaseOf(worker);
    switch (item.kind) {
    case PlayerMenuItem::Kind::Pause:
        if (phase == RunPhase::Running)
            worker->Pause();
        break;
    case PlayerMenuItem::Kind::Resume:
        if (phase == RunPhase::Paused)
            startRun();
        break;
    case PlayerMenuItem::Kind::Speed:
        // Stored before startRun, so that a new run asking LimitInForce finds the new rate.
        // Without a run under way the choice just waits for the next one.
        ChooseLimit(item.rate);
        if (phase == RunPhase::Running) {
            worker->Pause();
            startRun();
        }
        break;
    case PlayerMenuItem::Kind::Channel:
        // Picking the channel already followed must not restart the run. A real change starts one
        // even when none was running.
        if (item.channel == ChannelInForce())
            break;
        try {
            WritePlayerChannel(PlayerChannelFile(), item.channel);
        } catch (const std::exception&) {
            break; // not remembered: the run stays on its channel
        }
        // The folder goes over to the channel at once, as a new run.
        if (phase == RunPhase::Running)
            worker->Pause();
        startRun();
        break;
    case PlayerMenuItem::Kind::Separator:
        break;
    }
}
