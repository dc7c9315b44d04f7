#pragma once
// Objects of a work list from the manifest's content-addressed store, by plain
// GETs on the run's transfer loop: packs whole or by ranges where the manifest
// places objects in them (PackPlan.h), every other object alone. One plan, one
// transfer policy and one window for whatever the objects are for: the
// entries' own objects, which the unpacking takes (FetchFromStore in
// DownloaderThread.h), and the patches that lie in packs (PatchFetch.cpp).
#include "manifest/File.h"

#include <cstddef>
#include <string>

class TDownloaderThread;

// What becomes of the objects a store fetch brings. They are handed over in
// list order, each whole and its SHA-256 the one its entry names.
class StoreDelivery {
public:
    virtual ~StoreDelivery() = default;
    // The object of the list's entry `index`; false stops the fetch.
    virtual bool Take(size_t index, std::string& body) = 0;
    // No address gave the object of entry `index`: true when the fetch goes on without it.
    virtual bool Lacking(size_t index) = 0;
};

enum class StoreFetchEnd {
    Fetched,
    ObjectMissing, // an object no address gave and the delivery could not go without, or a stop asked for
    Stopped,       // the delivery stopped
};

// The objects of the entries of `files` from `first` on (the list ends with its
// end marker; entries of size 0 have nothing to fetch). `missingPath` names the
// entry an ObjectMissing ends at.
StoreFetchEnd FetchStoreObjects(TDownloaderThread& worker, const FileList& files, size_t first,
                                StoreDelivery& delivery, std::u16string& missingPath);
