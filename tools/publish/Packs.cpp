#include "Packs.h"

#include "Store.h"

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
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

bool Packable(const File& f) { return f.object && f.size > 0 && f.size <= PackedObjectMost; }

struct OldPlace {
    Sha256Digest object{};
    uint32_t pack = 0; // in the old manifest's list
    int64_t offset = 0;
};

// The places the old manifest gives, by path, in packs that are still whole in the store.
std::map<std::u16string, OldPlace> OldPlaces(const OldManifest& old, const std::string& outDir)
{
    std::map<std::u16string, OldPlace> places;
    std::vector<int> present(old.packs.size(), -1);
    for (const File& f : old.entries) {
        if (!f.packed || !f.object || f.packed->pack >= old.packs.size())
            continue;
        int& here = present[f.packed->pack];
        const PackRef& pack = old.packs[f.packed->pack];
        if (here < 0)
            here = InStore(outDir, pack.object, pack.size) ? 1 : 0;
        if (here == 1)
            places.emplace(f.path, OldPlace{*f.object, f.packed->pack, f.packed->offset});
    }
    return places;
}

} // namespace

PackedManifest PackObjects(const FileSet& entries, const OldManifest& old, bool reuseOld, const std::string& outDir,
                           int64_t target)
{
    PackedManifest made;
    const auto oldPlaces = reuseOld ? OldPlaces(old, outDir) : std::map<std::u16string, OldPlace>{};
    auto kept = [&](const File& f) -> const OldPlace* {
        const auto it = oldPlaces.find(f.path);
        return it != oldPlaces.end() && it->second.object == *f.object ? &it->second : nullptr;
    };

    // The older packs still used keep their order, so that a publish with
    // nothing new writes the same manifest; the new ones follow.
    std::map<uint32_t, uint32_t> renumbered; // old number -> new
    for (const File& f : entries)
        if (Packable(f))
            if (const OldPlace* place = kept(f))
                renumbered[place->pack] = 0;
    for (auto& [oldNumber, number] : renumbered) {
        number = static_cast<uint32_t>(made.packs.size());
        made.packs.push_back(old.packs[oldNumber]);
    }

    // Every other entry's object goes into the new packs in the manifest's
    // order, a content that two paths share once for each: a launcher then
    // takes a pack front to back, as its list has the entries.
    StoreWriter store(outDir);
    std::string pack;
    std::vector<File> inPack; // with their offsets, the pack still to be named
    auto close = [&] {
        if (pack.empty())
            return;
        const auto number = static_cast<uint32_t>(made.packs.size());
        made.packs.push_back(PackRef{store.AddBytes(pack), static_cast<int64_t>(pack.size())});
        for (File& f : inPack) {
            f.packed->pack = number;
            made.entries.insert(made.entries.end(), std::move(f));
        }
        ++made.packsAdded;
        made.packBytesAdded += pack.size();
        pack.clear();
        inPack.clear();
    };
    for (File f : entries) {
        f.packed.reset();
        if (!Packable(f)) {
            made.entries.insert(std::move(f));
            continue;
        }
        if (const OldPlace* place = kept(f)) {
            f.packed = PackPlace{renumbered.at(place->pack), place->offset};
            made.entries.insert(std::move(f));
            continue;
        }
        if (!pack.empty() && static_cast<int64_t>(pack.size()) + f.size > target)
            close();
        f.packed = PackPlace{0, static_cast<int64_t>(pack.size())};
        pack += ReadObject(StoreObjectPath(outDir, *f.object), f.size);
        inPack.push_back(std::move(f));
    }
    close();
    store.Sync();
    return made;
}
