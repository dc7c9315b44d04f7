// The hand-over script of a self-update as a batch file for cmd.exe.
#include "selfupdate/BatchScript.h"

#include "Text.h"

std::optional<std::string> BatchQuoted(const std::string& name)
{
    // Between quotes cmd takes & | < > ^ ( ) literally, and "!" too once delayed
    // expansion is off; "%" is expanded even there, and "%%" stands for one. A
    // quote would end the quoting, a line break the command, and "*" or "?"
    // would let del and ren take other files too: no Windows name holds them.
    if (name.empty() || Utf16ToUtf8(Utf8ToUtf16(name)) != name)
        return std::nullopt;
    std::string out = "\"";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|')
            return std::nullopt;
        if (c == '%')
            out += '%';
        out += c == '/' ? '\\' : c;
    }
    return out + "\"";
}

std::optional<std::vector<std::string>> BatchScriptLines(int processId, const std::string& executableName,
                                                         const std::string& selfPath, bool renameNew)
{
    // ren takes a bare name as its target; the new file keeps its folder.
    const size_t slash = selfPath.find_last_of('/');
    const std::string selfName = slash == std::string::npos ? selfPath : selfPath.substr(slash + 1);
    const auto executable = BatchQuoted(executableName);
    const auto self = BatchQuoted(selfPath);
    const auto fresh = BatchQuoted(selfPath + ".new");
    const auto freshName = BatchQuoted(selfName);
    if (!executable || !self || !fresh || !freshName)
        return std::nullopt;
    std::vector<std::string> lines;
    lines.push_back("@echo off");
    // The names below are UTF-8, and "!" in them is only a character.
    lines.push_back("chcp 65001");
    lines.push_back("setlocal DisableDelayedExpansion");
    lines.push_back("taskkill /PID " + std::to_string(processId));
    lines.push_back("ping 127.0.0.1 -n 3 > nul");
    // A window takes its time to end, and the system keeps its file until it has:
    // del then fails without a word, ren would fail too, and start would run the
    // old launcher, which fetches itself again. So del is retried for a minute;
    // a file that never goes is left as it is, and nothing is started.
    lines.push_back("set tries=0");
    lines.push_back(":remove");
    lines.push_back("del " + *executable + " 2> nul");
    lines.push_back("if not exist " + *executable + " goto swap");
    lines.push_back("set /a tries+=1");
    lines.push_back("if %tries% geq 60 goto end");
    lines.push_back("ping 127.0.0.1 -n 2 > nul");
    lines.push_back("goto remove");
    lines.push_back(":swap");
    if (renameNew)
        lines.push_back("ren " + *fresh + " " + *freshName);
    lines.push_back("start \"\" " + *self);
    lines.push_back(":end");
    lines.push_back(std::string("del ") + BatchScriptName);
    return lines;
}
