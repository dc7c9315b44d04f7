#pragma once
// The command-line tools' conventions: "--help" or "-h" anywhere prints the usage
// and succeeds; a usage error exits 2 and points at --help; any other error exits 1
// after saying what went wrong, prefixed by the tool's name.
#include "Platform.h"

#include <cstdio>
#include <string>
#include <vector>

// The arguments after the tool's name, in UTF-8 on every system (Windows gives
// argv in the ANSI code page).
inline std::vector<std::string> ToolArguments(int argc, char** argv)
{
    std::vector<std::string> args = ProgramArguments(argc, argv);
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

inline bool HelpRequested(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

inline int UsageError(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool, message.c_str(), tool);
    return 2;
}

inline int Failure(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return 1;
}
