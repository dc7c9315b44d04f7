/*
 * Keeps a newest-first list of published object sets for each channel and works out from it which
 * objects must stay. Load builds the lists from the record and Text writes them back; in between,
 * MakeCurrent, Adopt, WithdrawCurrent and StillServed edit them in memory, and Prune drops what
 * has expired and returns the protected set. The class rests on one rule: only the front version
 * of a list may have retired 0. StillServed moves the times from which Prune measures grace, so it
 * has to run before Prune to affect it.
 */
#include "StoreHistory.h"

#include "trust/Sha256.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* HeaderBeforeChannels = "publish-versions 1";
constexpr const char* VersionsHeader = "publish-versions 2";

void AddProtected(const StoreVersion& v, std::set<Sha256Digest>& objects)
{
    objects.insert(v.objects.begin(), v.objects.end());
    if (const auto manifest = ParseSha256Hex(v.manifest)) objects.insert(*manifest);
}

const std::vector<StoreVersion> NoVersions;

} // namespace

bool StoreHistory::Load(const std::string& path)
{
    channels_.clear();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || (line != VersionsHeader && line != HeaderBeforeChannels)) return false;
    const bool withChannels = line == VersionsHeader;
    // Parsing fills a local map and channels_ is assigned only at the end, so a bad line halfway
    // leaves the history empty instead of half read.
    std::map<std::string, std::vector<StoreVersion>> read;
    // Versions before any channel line belong to the default channel. The pointer stays valid
    // while channels are added, because a std::map does not move its elements.
    std::vector<StoreVersion>* channel = &read[""];
    while (std::getline(in, line)) {
        if (withChannels && line.compare(0, 8, "channel ") == 0) {
            const std::string name = line.substr(8);
            if (name.empty() || read.count(name)) return false;
            channel = &read[name];
        } else if (line.compare(0, 8, "version ") == 0) {
            std::istringstream fields(line.substr(8));
            StoreVersion v;
            std::string flag, rest;
            if (!(fields >> v.manifest >> v.retired) || v.retired < 0) return false;
            if (fields >> flag) {
                if (!withChannels || flag != "withdrawn" || (fields >> rest)) return false;
                v.withdrawn = true;
            }
            if (v.manifest == "-") v.manifest.clear();
            // Only the newest may be current.
            if (!channel->empty() && v.retired == 0) return false;
            channel->push_back(std::move(v));
        } else if (const auto object = ParseSha256Hex(line); object && !channel->empty()) {
            channel->back().objects.insert(*object);
        } else {
            return false;
        }
    }
    for (auto it = read.begin(); it != read.end();) it = it->second.empty() ? read.erase(it) : std::next(it);
    channels_ = std::move(read);
    return true;
}

std::string StoreHistory::Text() const
{
    std::string text = std::string(VersionsHeader) + "\n";
    // The default channel ("") sorts first and needs no channel line.
    for (const auto& [name, versions] : channels_) {
        if (versions.empty()) continue;
        if (!name.empty()) text += "channel " + name + "\n";
        for (const StoreVersion& v : versions) {
            text += "version " + (v.manifest.empty() ? std::string("-") : v.manifest) + " " +
                    std::to_string(v.retired) + (v.withdrawn ? " withdrawn" : "") + "\n";
            for (const Sha256Digest& o : v.objects) text += Sha256Hex(o) + "\n";
        }
    }
    return text;
}

const StoreVersion* StoreHistory::Current(const std::string& channel) const
{
    const auto& versions = Versions(channel);
    return !versions.empty() && versions.front().retired == 0 ? &versions.front() : nullptr;
}

const std::vector<StoreVersion>& StoreHistory::Versions(const std::string& channel) const
{
    const auto it = channels_.find(channel);
    return it == channels_.end() ? NoVersions : it->second;
}

void StoreHistory::MakeCurrent(const std::string& channel, const std::string& manifest,
                               const std::set<Sha256Digest>& objects, int64_t now)
{
    auto& versions = channels_[channel];
    if (!versions.empty() && versions.front().retired == 0) {
        if (versions.front().objects == objects) {
            versions.front().manifest = manifest;
            return;
        }
        // 0 means current, so a time of 0 or below is stored as 1; Load would refuse a record with
        // two current versions or a negative time.
        versions.front().retired = std::max<int64_t>(now, 1);
    }
    versions.insert(versions.begin(), StoreVersion{manifest, 0, objects, false});
}

void StoreHistory::WithdrawCurrent(const std::string& channel)
{
    auto& versions = channels_[channel];
    if (versions.empty() || versions.front().retired != 0) return;
    const std::set<Sha256Digest> taken = versions.front().objects;
    for (StoreVersion& v : versions)
        if (v.objects == taken) v.withdrawn = true;
}

void StoreHistory::StillServed(const std::set<Sha256Digest>& live, int64_t now)
{
    // std::includes needs sorted ranges, which std::set gives, and is true for an empty set, so
    // versions without objects are shut out first. A version retired at 100 with objects a and b
    // moves to 500 when now is 500 and live holds a, b and c; with live holding only a it stays at
    // 100.
    for (auto& [name, versions] : channels_)
        for (StoreVersion& v : versions)
            if (v.retired != 0 && v.retired < now && !v.objects.empty() &&
                std::includes(live.begin(), live.end(), v.objects.begin(), v.objects.end()))
                v.retired = now;
}

void StoreHistory::Adopt(const std::string& channel, const std::set<Sha256Digest>& present)
{
    std::set<Sha256Digest> unknown = present;
    for (const auto& [name, versions] : channels_)
        for (const StoreVersion& v : versions) {
            for (const Sha256Digest& o : v.objects) unknown.erase(o);
            if (const auto manifest = ParseSha256Hex(v.manifest)) unknown.erase(*manifest);
        }
    if (unknown.empty()) return;
    auto& versions = channels_[channel];
    // Without a current version, a new one with an unknown manifest takes the front place, so the
    // stray objects count as current until a MakeCurrent with other objects retires it.
    if (versions.empty() || versions.front().retired != 0) versions.insert(versions.begin(), StoreVersion{});
    versions.front().objects.insert(unknown.begin(), unknown.end());
}

std::set<Sha256Digest> StoreHistory::Prune(const std::string& channel, int keepVersions, int64_t grace, int64_t now,
                                           const std::set<Sha256Digest>& live)
{
    std::set<Sha256Digest> protectedObjects = live;
    for (auto& [name, versions] : channels_) {
        if (name != channel) {
            for (const StoreVersion& v : versions) AddProtected(v, protectedObjects);
            continue;
        }
        std::vector<StoreVersion> kept;
        for (size_t i = 0; i < versions.size(); ++i) {
            StoreVersion& v = versions[i];
            // With keepVersions 2, grace 100 and now 1000, the versions at index 0 and 1 stay
            // whatever their age, one at index 2 retired at 950 stays since 1000 < 1050, and one
            // at index 3 retired at 900 goes, as 1000 < 1000 is false, unless live holds all its
            // objects.
            const bool recent = static_cast<int64_t>(i) < keepVersions;
            const bool inGrace = v.retired == 0 || now < v.retired + grace;
            const bool served = !v.objects.empty() && std::includes(live.begin(), live.end(), v.objects.begin(),
                                                                    v.objects.end());
            if (!recent && !inGrace && !served) continue;
            // Has to come before the move below, after which v's objects can no longer be relied
            // on.
            AddProtected(v, protectedObjects);
            kept.push_back(std::move(v));
        }
        versions = std::move(kept);
    }
    return protectedObjects;
}

std::vector<std::string> StoreHistory::ChannelNames() const
{
    std::vector<std::string> names;
    for (const auto& [name, versions] : channels_) names.push_back(name);
    return names;
}
