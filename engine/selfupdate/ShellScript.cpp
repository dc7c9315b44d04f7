// The hand-over script of a self-update as a POSIX sh script.
#include "selfupdate/ShellScript.h"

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
    // `mv -f` replaces the launcher in one step: whether it fails or not, a
    // launcher stays in place. The old executable is removed only when it was
    // renamed (it is not the new one's place), and only once the new one is
    // there; nothing is started when the swap failed, as in the batch form.
    const bool otherFile = executableName != selfPath;
    const std::string indent = renameNew ? "  " : "";
    std::vector<std::string> lines;
    lines.push_back("#!/bin/sh");
    lines.push_back("kill " + std::to_string(processId) + " 2>/dev/null");
    lines.push_back("sleep 2");
    if (renameNew)
        lines.push_back("if mv -f -- " + Local(selfPath + ".new") + " " + Local(selfPath) + "; then");
    if (otherFile)
        lines.push_back(indent + "rm -f -- " + Local(executableName));
    lines.push_back(indent + "chmod +x -- " + Local(selfPath));
    lines.push_back(indent + "setsid " + Local(selfPath) + " </dev/null >/dev/null 2>&1 &");
    if (renameNew)
        lines.push_back("fi");
    lines.push_back("rm -f -- " + Local(UpdateScriptName));
    return lines;
}
