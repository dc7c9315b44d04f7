#pragma once
// makensis (Debian's nsis package), run on a script in a folder of its own.
#include <string>

// Runs makensis on `script` in `folder`; its exit code, or -1 when it could not
// be started (then `output` says why). What it printed goes to `output`.
int RunMakensis(const std::string& folder, const std::string& script, std::string* output);
