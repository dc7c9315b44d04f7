// The hand-over script of a self-update as a POSIX sh script.
#include "selfupdate/SelfUpdateScript.h"

namespace {

// Single quotes keep every character literal in sh; a quote itself ends the
// quoting, is escaped, and quoting starts again.
std::string ShellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// "./" keeps a name from being read as an option or looked up in PATH.
std::string Local(const std::string& relative) { return ShellQuote("./" + relative); }

} // namespace

std::vector<std::string> UpdateScriptLines(int processId, const std::string& executableName,
                                           const std::string& selfPath, bool renameNew)
{
    std::vector<std::string> lines;
    lines.push_back("#!/bin/sh");
    lines.push_back("kill " + std::to_string(processId) + " 2>/dev/null");
    lines.push_back("sleep 2");
    lines.push_back("rm -f -- " + Local(executableName));
    if (renameNew)
        lines.push_back("mv -f -- " + Local(selfPath + ".new") + " " + Local(selfPath));
    lines.push_back("chmod +x -- " + Local(selfPath));
    lines.push_back("setsid " + Local(selfPath) + " </dev/null >/dev/null 2>&1 &");
    lines.push_back("rm -f -- " + Local(UpdateScriptName));
    return lines;
}
