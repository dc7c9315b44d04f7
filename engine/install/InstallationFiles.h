#pragma once
// The files an installation keeps of its own, as opposed to the game's: the
// state beside "data.dat" (in the folder of the game path) and what lies beside
// the launcher. They are named here once: the modules that own each file take
// its name from here, a manifest may not name one of those beside "data.dat"
// (PathConfinement.h), and whatever compares a player's folder with the
// published game (the demo, the tests) leaves out exactly these, so a new state
// file cannot be forgotten in one of those places.
#include <string>
#include <string_view>
#include <vector>

// Beside "data.dat".
constexpr char DataFileName[] = "data.dat";
constexpr char IncompleteMarkName[] = "incomplete.dat"; // while a run that changes files has not finished
constexpr char InstalledRecordName[] = "installed.dat"; // what the last complete run installed
constexpr char SpeedFileName[] = "speed.dat";           // the player's speed limit
constexpr char ChannelFileName[] = "channel.dat";       // the channel the player chose
constexpr char RolloutFileName[] = "rollout.dat";       // the installation's place in staged rollouts
constexpr char DefaultSerialName[] = "serial.dat";      // the default channel's highest serial
constexpr char ChannelSerialPrefix[] = "serial-";       // "serial-NAME.dat" for every other channel
constexpr char ChannelSerialSuffix[] = ".dat";

// Beside the launcher, besides the launcher's own executable.
constexpr char FolderLockName[] = "launcher.lock"; // Windows: the folder's lock while a launcher runs
constexpr char UninstallerName[] = "uninstall.exe"; // the players' installer puts it there

// The fixed names beside "data.dat" (all of the first group but the channels' serials).
const std::vector<std::string>& LauncherOwnFiles();
// True for a name beside "data.dat": one of those, another channel's
// "serial-NAME.dat", or the temporary ("NAME.tmp") through which each is
// replaced; letter case as Windows compares names.
bool IsLauncherOwnFile(std::u16string_view name);

// Every name of both groups as a shell pattern ("serial-*.dat"): what a complete
// folder holds besides the published game and the launcher itself.
std::vector<std::string> OwnFilePatterns();
