/*
 * Draws from a launcher executable what the installer needs of it: the link time in the PE header
 * and the shortcut name in the settings resource. Checks go from the file to the header to the
 * resource, so the first one that fails gives the reason. DisplayVersion turns the link time into
 * text on its own.
 */
#include "LauncherFacts.h"

#include "PeHeader.h"
#include "ResourceTable.h"
#include "Settings.h"
#include "Text.h"

#include <cstdio>
#include <ctime>

std::optional<LauncherFacts> ReadLauncherFacts(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<LauncherFacts> {
        *error = path + ": " + why;
        return std::nullopt;
    };
    FileSource src(path);
    if (!src.IsOpen())
        return fail(src.Error().Message());
    const std::optional<PeHeader> header = ReadPeHeader(src);
    if (!header)
        return fail("not a Windows executable (give the launcher.exe of the Windows build)");
    // The installer is a 64-bit program (NSIS's amd64 stubs); so is the launcher.
    if (header->machine != PeMachineAmd64)
        return fail("not a 64-bit (x86-64) Windows executable");

    const ResourceTable table = ResourceTable::Read(src);
    const std::optional<std::string> resource = table.Load(src, RT_RCDATA, ResName(SettingsResourceId));
    SettingsTexts settings;
    if (!resource || !ParseSettingsTexts(*resource, settings))
        return fail("carries no settings: brand it with brandsmith first (a launcher without them cannot start)");

    LauncherFacts facts;
    facts.linkTime = header->linkTime;
    // A set flag in field 3 means no desktop shortcut, and the name then stays empty.
    if (!FlagFromText(settings.fields[3])) {
        // The launcher names its link so, turning separators into "_".
        facts.desktopShortcut = Utf16ToUtf8(settings.fields[2]);
        for (char& c : facts.desktopShortcut)
            if (c == '\\' || c == '/' || c == ':')
                c = '_';
    }
    return facts;
}

std::string DisplayVersion(uint32_t linkTime)
{
    const std::time_t t = linkTime;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0. A link time of 1700000000 gives
    // "2023.11.14.2213"; seconds are dropped, so builds linked within one minute share a text.
    std::snprintf(text, sizeof text, "%d.%d.%d.%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min);
    return text;
}
