#pragma once
// The files the launcher keeps for itself beside "data.dat": the one list of
// them. A manifest may not name one of them there (PathConfinement.h), and a
// folder compared with its manifest holds them besides the manifest's entries.
#include <string>
#include <string_view>
#include <vector>

// The fixed names: "data.dat", "installed.dat", "incomplete.dat", "channel.dat",
// "rollout.dat", "speed.dat" and the default channel's "serial.dat".
const std::vector<std::string>& LauncherOwnFiles();
// True for one of those names, another channel's "serial-NAME.dat", or the
// temporary ("NAME.tmp") through which each is replaced; letter case as Windows
// compares names.
bool IsLauncherOwnFile(std::u16string_view name);
