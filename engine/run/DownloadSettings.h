#pragma once
// What the window (or the terminal, or a test) hands to an update worker: where
// to update from, how, and the controls that show the run.
#include "run/Controls.h"

#include <string>
#include <vector>

struct DownloadSettings {
    std::u16string baseAddress;
    std::u16string gamePath;
    bool fullCheck = false;
    // Public keys (base64) that manifests must be signed with; empty: unsigned updates.
    std::vector<std::string> publicKeys;
    // An unreachable server fails the run even when the installed version is whole.
    bool requireUpdate = false;
    // Bytes per second for all of the run's downloads together; 0: no limit.
    uint64_t maxSpeed = 0;
    // Further base addresses (UTF-8, each ending with "/"), asked after baseAddress.
    std::vector<std::string> mirrors;
    // The operator's channel (install/Channel.h); the player's choice in
    // "channel.dat" takes its place. Empty: the default channel.
    std::string channel;
    // The proxy every request goes through (TransferSeam.h); empty: the environment's, if any.
    std::string proxy;
    ILabel* statusLabel = nullptr;
    ILabel* percentLabel = nullptr;
    ILabel* sizeLabel = nullptr;
    ILabel* speedLabel = nullptr;
    IProgressBar* fileBar = nullptr;
    IProgressBar* totalBar = nullptr;
    IButton* startButton = nullptr;
    IButton* checkButton = nullptr;
    TextList* texts = nullptr;
};
