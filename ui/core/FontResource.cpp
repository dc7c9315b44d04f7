/*
 * Takes fonts out of the launcher's own executable and hands their bytes to the caller's
 * registerFont. LoadFontResource treats its font as essential and ends the process at the first
 * failing step, while LoadFallbackFontResource returns nothing. Once the regular face is
 * registered, both also try a bold one.
 */
#include "FontResource.h"
#include "MessageBox.h"
#include "Platform.h"
#include "ResourceTable.h"
#include "Text.h"

#include <cstdlib>

namespace {
// Because this does not return, LoadFontResource can dereference entry and bytes right after its
// checks.
[[noreturn]] void FontFailure(const char16_t* caption)
{
    MessageBox(u"Failure", caption, MsgIcon::Error);
    Platform().RequestTerminate();
    Platform().ExitProcess(1);
    std::abort(); // ExitProcess does not return
}
} // namespace

void LoadFontResource(const std::u16string& name, const std::function<bool(const std::string& bytes)>& registerFont)
{
    const std::string resName = Utf16ToUtf8(name);
    FileSource exe(Platform().ExecutablePath());
    const ResourceTable table = ResourceTable::Read(exe);
    const ResourceTable::DirEntry* entry = table.Find(RT_RCDATA, ResName(resName));
    if (!entry)
        FontFailure(u"FindResource");
    const std::optional<std::string> bytes = table.Load(exe, *entry);
    if (!bytes)
        FontFailure(u"LoadResource");
    if (!registerFont(*bytes))
        FontFailure(u"AddFontMemResourceEx");
    // The bold face is optional: if it is absent, fails to load or is refused, the regular face
    // stays registered and the launcher goes on.
    if (const ResourceTable::DirEntry* bold = table.Find(RT_RCDATA, ResName(resName + " Bold")))
        if (const std::optional<std::string> boldBytes = table.Load(exe, *bold))
            registerFont(*boldBytes);
}

std::optional<std::string> LoadFallbackFontResource(const std::function<bool(const std::string& bytes)>& registerFont)
{
    FileSource exe(Platform().ExecutablePath());
    const ResourceTable table = ResourceTable::Read(exe);
    const ResourceTable::DirEntry* entry = table.Find(RT_RCDATA, ResName(kFallbackFontResource));
    // A missing entry and a failed load both end as an empty optional, so one test below handles
    // them.
    std::optional<std::string> bytes = entry ? table.Load(exe, *entry) : std::nullopt;
    if (!bytes || !registerFont(*bytes))
        return std::nullopt;
    const std::string bold = std::string(kFallbackFontResource) + " Bold";
    if (const ResourceTable::DirEntry* b = table.Find(RT_RCDATA, ResName(bold)))
        if (const std::optional<std::string> boldBytes = table.Load(exe, *b))
            registerFont(*boldBytes);
    return bytes;
}
