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
    uint32_t pack = 0; // in the old manifest's list
    int64_t offset = 0;
};

// The places the old manifest gives, by object, in packs that are still whole in the store.
std::map<Sha256Digest, OldPlace> OldPlaces(const OldManifest& old, const std::string& outDir)
{
    std::map<Sha256Digest, OldPlace> places;
    std::vector<int> present(old.packs.size(), -1);
    for (const File& f : old.entries) {
        if (!f.packed || !f.object || f.packed->pack >= old.packs.size())
            continue;
        int& here = present[f.packed->pack];
        const PackRef& pack = old.packs[f.packed->pack];
        if (here < 0)
            here = InStore(outDir, pack.object, pack.size) ? 1 : 0;
        if (here == 1)
            places.emplace(*f.object, OldPlace{f.packed->pack, f.packed->offset});
    }
    return places;
}

} // namespace

PackedManifest PackObjects(const FileSet& entries, const OldManifest& old, bool reuseOld, const std::string& outDir,
                           int64_t target)
{
    PackedManifest made;
    const auto oldPlaces = reuseOld ? OldPlaces(old, outDir) : std::map<Sha256Digest, OldPlace>{};
    std::map<Sha256Digest, PackPlace> placed; // object -> its place in the new list

    // The older packs still used keep their order, so that a publish with
    // nothing new writes the same manifest; the new ones follow.
    std::vector<const File*> fresh;
    std::map<uint32_t, uint32_t> renumbered; // old number -> new
    for (const File& f : entries) {
        if (!Packable(f) || placed.count(*f.object))
            continue;
        placed[*f.object] = PackPlace{}; // claimed: a second entry of the same content shares it
        if (const auto it = oldPlaces.find(*f.object); it != oldPlaces.end())
            renumbered[it->second.pack] = 0;
        else
            fresh.push_back(&f);
    }
    for (auto& [oldNumber, number] : renumbered) {
        number = static_cast<uint32_t>(made.packs.size());
        made.packs.push_back(old.packs[oldNumber]);
    }
    for (const auto& [object, place] : oldPlaces)
        if (const auto it = placed.find(object); it != placed.end())
            it->second = PackPlace{renumbered.at(place.pack), place.offset};

    StoreWriter store(outDir);
    std::string pack;
    std::vector<std::pair<Sha256Digest, int64_t>> inPack; // objects and their offsets
    auto close = [&] {
        if (pack.empty())
            return;
        const auto number = static_cast<uint32_t>(made.packs.size());
        made.packs.push_back(PackRef{store.AddBytes(pack), static_cast<int64_t>(pack.size())});
        for (const auto& [object, offset] : inPack)
            placed[object] = PackPlace{number, offset};
        ++made.packsAdded;
        made.packBytesAdded += pack.size();
        pack.clear();
        inPack.clear();
    };
    for (const File* f : fresh) {
        if (!pack.empty() && static_cast<int64_t>(pack.size()) + f->size > target)
            close();
        inPack.emplace_back(*f->object, static_cast<int64_t>(pack.size()));
        pack += ReadObject(StoreObjectPath(outDir, *f->object), f->size);
    }
    close();
    store.Sync();

    for (File f : entries) {
        f.packed.reset();
        if (Packable(f))
            f.packed = placed.at(*f.object);
        made.entries.insert(made.entries.end(), std::move(f));
    }
    return made;
}
