#pragma once
// The command-line tools' conventions: "--help" or "-h" anywhere prints the usage
// and succeeds; a usage error exits 2 and points at --help; any other error exits 1
// after saying what went wrong, prefixed by the tool's name.
#include <cstdio>
#include <string>
#include <vector>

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
