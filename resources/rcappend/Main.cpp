// Writes resources into an executable's resource table after it is linked.
//   rcappend EXE [--strings] [TYPE:NAME:FILE ...]
#include "BuiltinStrings.h"
#include "FileBytes.h"
#include "ResourceTable.h"
#include "StringTable.h"
#include "ToolMessages.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: rcappend EXE [--strings] [TYPE:NAME:FILE ...]\n"
    "Writes resources into EXE's resource table, replacing entries of the same type\n"
    "and name. TYPE is a number or RCDATA (10) or STRING (6); NAME is a number\n"
    "(\"#\" prefix allowed) or a name; FILE is read byte for byte. --strings adds\n"
    "the built-in string table. Exit code 0 on success, 1 on any error (EXE is\n"
    "then left unchanged).\n";

std::optional<uint32_t> ParseType(const std::string& t)
{
    if (t == "RCDATA" || t == "rcdata")
        return RT_RCDATA;
    if (t == "STRING" || t == "string")
        return RT_STRING;
    std::optional<ResName> n = ResName::Parse(t);
    // ResName::Parse takes non-numeric text as a name, so an unknown word such as "FOO" arrives
    // here as a name and is refused as a type.
    if (n && !n->IsName())
        return n->Id();
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args = ToolArguments(argc, argv);
    if (HelpRequested(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string exe = args[0];
    // Everything is collected before WriteResources runs, so a bad argument or unreadable file
    // returns 1 before EXE has been touched.
    std::vector<ResourceEntry> entries;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--strings") {
            for (auto& e : EncodeStringTable(BuiltinStringTable()))
                entries.push_back(std::move(e));
            continue;
        }
        const size_t c1 = a.find(':');
        // Only the first two colons separate, so FILE may contain more: "10:5:C:\a.bin" gives type
        // 10, name 5 and file "C:\a.bin". The test for npos matters because c1 + 1 would wrap to 0
        // and search from the start.
        const size_t c2 = c1 == std::string::npos ? c1 : a.find(':', c1 + 1);
        if (c2 == std::string::npos) {
            std::fprintf(stderr, "rcappend: %s: expected TYPE:NAME:FILE\n", a.c_str());
            return 1;
        }
        std::optional<uint32_t> type = ParseType(a.substr(0, c1));
        std::optional<ResName> name = ResName::Parse(a.substr(c1 + 1, c2 - c1 - 1));
        // Both are checked before the file is read, and the dereferences of type and name further
        // down depend on it.
        if (!type || !name) {
            std::fprintf(stderr, "rcappend: %s: bad type or name\n", a.c_str());
            return 1;
        }
        const std::string file = a.substr(c2 + 1);
        std::string error;
        std::optional<std::string> data = ReadFileContent(file, &error);
        if (!data) {
            std::fprintf(stderr, "rcappend: %s\n", error.c_str());
            return 1;
        }
        entries.push_back({*type, *name, std::move(*data)});
    }
    // Also reached with EXE as the sole argument; entries is then empty and WriteResources is
    // still called.
    std::string error;
    if (!WriteResources(exe, entries, &error)) {
        std::fprintf(stderr, "rcappend: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
