#include "DesktopShortcut.h"

#include "Com.h"

#include "Win32.h"
#include <shlobj.h>
#include <shobjidl.h>

#include <stdexcept>

namespace {
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The launcher's paths come with "/" between folders and a folder's with one at
// its end; the shell shows a link's target and folder as Windows writes them.
std::u16string WindowsPath(std::u16string path)
{
    for (char16_t& c : path)
        if (c == u'/')
            c = u'\\';
    if (path.size() > 3 && path.back() == u'\\')
        path.pop_back();
    return path;
}

} // namespace

void CreateDesktopIcon(const std::u16string& target, const std::u16string& name, const std::u16string& workingFolder,
                       const std::u16string& description)
{
    if (name.empty())
        return;
    wchar_t desktop[261] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)))
        return;
    // The name is a file name: a separator in it must not lead the link elsewhere.
    std::u16string fileName = name;
    for (char16_t& c : fileName)
        if (c == u'\\' || c == u'/' || c == u':')
            c = u'_';
    const std::wstring path = std::wstring(desktop) + L"\\" + W(fileName) + L".lnk";

    Com<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return;
    Com<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
        return;
    link.p->SetDescription(W(description));
    const std::u16string targetPath = WindowsPath(target);
    link.p->SetPath(W(targetPath));
    link.p->SetWorkingDirectory(W(WindowsPath(workingFolder)));
    if (link.p->SetIconLocation(W(targetPath), 0) != S_OK)
        throw std::runtime_error("Assertion failure");
    file.p->Save(path.c_str(), FALSE);
}
