#include "Packs.h"

#include "Store.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

std::string ReadObject(const std::string& path, int64_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size) || in.peek() != std::char_traits<char>::eof())
        throw std::runtime_error("cannot read the store's object \"" + path + "\" for a pack");
    return bytes;
}

bool Packable(const std::optional<Sha256Digest>& object, int64_t size)
{
    return object && size > 0 && size <= PackedObjectMost;
}

struct OldPlace {
    Sha256Digest object{};
    uint32_t pack = 0; // in the old manifest's list
    int64_t offset = 0;
};

// The places the old manifest gives, by path (and for a patch, its object too),
// in packs that are still whole in the store.
struct OldPlaces {
    std::map<std::u16string, OldPlace> entries;
    std::map<std::pair<std::u16string, Sha256Digest>, OldPlace> patches;
};

OldPlaces FindOldPlaces(const OldManifest& old, const std::string& outDir)
{
    OldPlaces places;
    std::vector<int> present(old.packs.size(), -1);
    auto whole = [&](uint32_t number) {
        int& here = present[number];
        if (here < 0)
            here = InStore(outDir, old.packs[number].object, old.packs[number].size) ? 1 : 0;
        return here == 1;
    };
    for (const File& f : old.entries) {
        if (f.packed && f.object && f.packed->pack < old.packs.size() && whole(f.packed->pack))
            places.entries.emplace(f.path, OldPlace{*f.object, f.packed->pack, f.packed->offset});
        for (const PatchRef& p : f.patches)
            if (p.packed && p.object && p.packed->pack < old.packs.size() && whole(p.packed->pack))
                places.patches.emplace(std::pair(f.path, *p.object), OldPlace{*p.object, p.packed->pack, p.packed->offset});
    }
    return places;
}

size_t MostPatches(const std::vector<File>& files)
{
    size_t most = 0;
    for (const File& f : files)
        most = std::max(most, f.patches.size());
    return most;
}

} // namespace

PackedManifest PackObjects(const FileSet& entries, const OldManifest& old, bool reuseOld, const std::string& outDir,
                           int64_t target)
{
    PackedManifest made;
    std::vector<File> files(entries.begin(), entries.end()); // places are set in these
    const OldPlaces oldPlaces = reuseOld ? FindOldPlaces(old, outDir) : OldPlaces{};
    auto kept = [&](const File& f) -> const OldPlace* {
        const auto it = oldPlaces.entries.find(f.path);
        return it != oldPlaces.entries.end() && it->second.object == *f.object ? &it->second : nullptr;
    };
    auto keptPatch = [&](const File& f, const PatchRef& p) -> const OldPlace* {
        const auto it = oldPlaces.patches.find(std::pair(f.path, *p.object));
        return it != oldPlaces.patches.end() ? &it->second : nullptr;
    };

    // The older packs still used keep their order, so that a publish with
    // nothing new writes the same manifest; the new ones follow.
    std::map<uint32_t, uint32_t> renumbered; // old number -> new
    for (const File& f : files) {
        if (Packable(f.object, f.size))
            if (const OldPlace* place = kept(f))
                renumbered[place->pack] = 0;
        for (const PatchRef& p : f.patches)
            if (Packable(p.object, p.size))
                if (const OldPlace* place = keptPatch(f, p))
                    renumbered[place->pack] = 0;
    }
    for (auto& [oldNumber, number] : renumbered) {
        number = static_cast<uint32_t>(made.packs.size());
        made.packs.push_back(old.packs[oldNumber]);
    }

    // Every other object goes into the new packs: first the entries' in the
    // manifest's order, a content that two paths share once for each (a
    // launcher then takes a pack front to back, as its list has the entries);
    // then, in packs of their own, the patches, which an install never asks
    // for and an update asks for instead of their entries' objects: each side
    // then takes whole packs without bytes it does not need.
    StoreWriter store(outDir);
    std::string pack;
    std::vector<PackPlace*> inPack; // places in the pack still to be named
    auto close = [&] {
        if (pack.empty())
            return;
        const auto number = static_cast<uint32_t>(made.packs.size());
        made.packs.push_back(PackRef{store.AddBytes(pack), static_cast<int64_t>(pack.size())});
        for (PackPlace* place : inPack)
            place->pack = number;
        ++made.packsAdded;
        made.packBytesAdded += pack.size();
        pack.clear();
        inPack.clear();
    };
    auto put = [&](std::optional<PackPlace>& at, const std::optional<Sha256Digest>& object, int64_t size,
                   const OldPlace* stays) {
        at.reset();
        if (!Packable(object, size))
            return;
        if (stays) {
            at = PackPlace{renumbered.at(stays->pack), stays->offset};
            return;
        }
        if (!pack.empty() && static_cast<int64_t>(pack.size()) + size > target)
            close();
        at = PackPlace{0, static_cast<int64_t>(pack.size())};
        pack += ReadObject(StoreObjectPath(outDir, *object), size);
        inPack.push_back(&*at);
    };
    for (File& f : files)
        put(f.packed, f.object, f.size, Packable(f.object, f.size) ? kept(f) : nullptr);
    close();
    // The patches by their rank among their entry's (newest base first): a
    // player one version behind needs the first patch of every changed file,
    // so those lie together, then the second ones, and so on.
    const size_t ranks = MostPatches(files);
    for (size_t rank = 0; rank < ranks; ++rank)
        for (File& f : files)
            if (rank < f.patches.size()) {
                PatchRef& p = f.patches[rank];
                put(p.packed, p.object, p.size, Packable(p.object, p.size) ? keptPatch(f, p) : nullptr);
            }
    close();
    store.Sync();
    // Sorted already: each goes in at the end.
    for (File& f : files)
        made.entries.insert(made.entries.end(), std::move(f));
    return made;
}
