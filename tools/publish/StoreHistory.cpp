#include "StoreHistory.h"

#include "trust/Sha256.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* Header = "publish-versions 1";

} // namespace

bool StoreHistory::Load(const std::string& path)
{
    versions_.clear();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != Header) return false;
    // "version MANIFEST RETIRED", then one object (64 hexadecimal digits) a line.
    std::vector<StoreVersion> read;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "version ") == 0) {
            std::istringstream fields(line.substr(8));
            StoreVersion v;
            std::string rest;
            if (!(fields >> v.manifest >> v.retired) || (fields >> rest) || v.retired < 0) return false;
            if (v.manifest == "-") v.manifest.clear();
            // Only the newest may be current.
            if (!read.empty() && v.retired == 0) return false;
            read.push_back(std::move(v));
        } else if (const auto object = ParseSha256Hex(line); object && !read.empty()) {
            read.back().objects.insert(*object);
        } else {
            return false;
        }
    }
    versions_ = std::move(read);
    return true;
}

std::string StoreHistory::Text() const
{
    std::string text = std::string(Header) + "\n";
    for (const StoreVersion& v : versions_) {
        text += "version " + (v.manifest.empty() ? std::string("-") : v.manifest) + " " +
                std::to_string(v.retired) + "\n";
        for (const Sha256Digest& o : v.objects) text += Sha256Hex(o) + "\n";
    }
    return text;
}

const StoreVersion* StoreHistory::Current() const
{
    return !versions_.empty() && versions_.front().retired == 0 ? &versions_.front() : nullptr;
}

void StoreHistory::MakeCurrent(const std::string& manifest, const std::set<Sha256Digest>& objects, int64_t now)
{
    if (!versions_.empty() && versions_.front().retired == 0) {
        if (versions_.front().objects == objects) {
            versions_.front().manifest = manifest;
            return;
        }
        versions_.front().retired = std::max<int64_t>(now, 1);
    }
    versions_.insert(versions_.begin(), StoreVersion{manifest, 0, objects});
}

void StoreHistory::Adopt(const std::set<Sha256Digest>& present)
{
    std::set<Sha256Digest> unknown = present;
    for (const StoreVersion& v : versions_)
        for (const Sha256Digest& o : v.objects) unknown.erase(o);
    if (unknown.empty()) return;
    if (!Current()) versions_.insert(versions_.begin(), StoreVersion{});
    versions_.front().objects.insert(unknown.begin(), unknown.end());
}

std::set<Sha256Digest> StoreHistory::Prune(int keepVersions, int64_t grace, int64_t now)
{
    std::vector<StoreVersion> kept;
    std::set<Sha256Digest> protectedObjects;
    for (size_t i = 0; i < versions_.size(); ++i) {
        StoreVersion& v = versions_[i];
        const bool recent = static_cast<int64_t>(i) < keepVersions;
        const bool inGrace = v.retired == 0 || now < v.retired + grace;
        if (!recent && !inGrace) continue;
        protectedObjects.insert(v.objects.begin(), v.objects.end());
        kept.push_back(std::move(v));
    }
    versions_ = std::move(kept);
    return protectedObjects;
}
