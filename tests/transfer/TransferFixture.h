#pragma once
// An update run against the loopback server, with what its tests look at.
#include "manifest/File.h"
#include "ServedFixture.h"
#include "fetch/TransferSeam.h"

#include <algorithm>
#include <filesystem>

// Time-outs and back-off short enough for a test, for the life of this object.
struct ShortTransferLimits {
    ShortTransferLimits()
    {
        SetTransferLimits({.connectMilliseconds = 2'000, .silentMilliseconds = 1'000, .retries = 2, .backoffMilliseconds = 10});
    }
    ~ShortTransferLimits() { SetTransferLimits(DefaultTransferLimits); }
};

class TransferFixture : public ServedFixture {
protected:
    std::optional<int> RunUpdate(bool fullCheck = false)
    {
        ui.log.Clear();
        server->ClearRequests();
        return RunWorker(server->BaseAddress(), "", fullCheck);
    }

    // Every file of the published tree is in the folder with its content.
    void ExpectTree(const std::vector<PublishedFile>& files)
    {
        for (const PublishedFile& f : files) {
            std::string path = f.path;
            std::replace(path.begin(), path.end(), '\\', '/');
            ASSERT_EQ(ReadFile(path), f.content) << path;
        }
    }

    std::vector<std::string> StatusTexts() const { return ui.log.With("status="); }
    std::vector<std::string> Boxes() const { return ui.log.With("box:"); }
    std::vector<std::string> Downloading() const
    {
        std::vector<std::string> out;
        for (const auto& s : StatusTexts())
            if (s.rfind("Downloading ", 0) == 0 && s != "Downloading updates list")
                out.push_back(s.substr(12));
        return out;
    }

    // Files left by an unfinished unpack, anywhere under the folder.
    std::vector<std::string> Partials() const
    {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            std::string name = e.path().filename().string();
            if (name.size() > 8 && name.compare(name.size() - 8, 8, "\\partial") == 0)
                out.push_back(name);
        }
        return out;
    }

    static uint64_t Stamp(double value) { return DoubleToBits(value); }
};
