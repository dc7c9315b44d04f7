#pragma once
// Channels: further versions of the game published into the same output folder
// beside the default one, sharing its store. The default channel keeps the
// folder's own files.xml (all that launchers without channels ever read); the
// channel NAME has its manifest in OUT_DIR/channels/NAME/, whose root names the
// store relative to OUT_DIR, the launcher's base address.
#include <string>

// The name that stands for the default channel on the command line.
inline constexpr const char* DefaultChannelName = "default";

// Empty when `name` can name a channel: 1 to 32 of a-z, 0-9, "_" and "-",
// starting with a letter or digit. ("default" passes: it is the default channel.)
std::string WhyChannelNameInvalid(const std::string& name);

// The folder of a channel's manifest: OUT_DIR for the default channel ("").
std::string ChannelFolder(const std::string& outDir, const std::string& channel);

// How a channel is shown in messages.
std::string ChannelTitle(const std::string& channel);

// The manifest of a version in staged rollout, beside files.xml, which names it.
inline constexpr const char* RolloutManifestName = "rollout.xml";
inline constexpr const char* RolloutSignatureName = "rollout.xml.sig";
