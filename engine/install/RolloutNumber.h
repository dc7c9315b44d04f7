#pragma once
// The installation's place in staged rollouts: a number from 0 to 9999, drawn
// once and kept in "rollout.dat" beside "data.dat". An installation takes a
// version rolled out to P percent when its number is below P * 100, so the same
// installations move first and each widening adds to them. Drawn anew only
// when the file is missing or is not a number in range.
#include <string>

std::string RolloutNumberPath(const std::string& launcherFolder, const std::u16string& gamePath);
// The kept number, or a new one (written when it can be: a folder that cannot
// keep it gets a new draw each run, which still takes the share asked for).
int RolloutNumber(const std::string& path);
inline bool InRollout(int number, int percent) { return number < percent * 100; }
