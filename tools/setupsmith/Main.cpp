// Builds the player's Windows installer around a branded (and signed) launcher.exe
// with NSIS: makensis runs on a script that this program carries as resources.
#include "FileBytes.h"
#include "LauncherFacts.h"
#include "Makensis.h"
#include "NsisDefines.h"
#include "Platform.h"
#include "ResourceTable.h"
#include "ToolMessages.h"
#include "WindowsName.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "Usage:\n"
    "  setupsmith LAUNCHER_EXE OUT_EXE --name NAME [--publisher TEXT] [--icon ICO]\n"
    "             [--folder DEFAULT] [--license FILE]\n"
    "\n"
    "Builds OUT_EXE, a Windows installer (NSIS, with makensis) for players: it installs\n"
    "LAUNCHER_EXE, a 64-bit launcher.exe branded by brandsmith (and signed, if it is),\n"
    "unchanged into a folder of the player's own named NAME, with a Start menu shortcut,\n"
    "a desktop shortcut if the player wants one, and an uninstaller listed in Windows'\n"
    "programs. Everything is per user: no administrator is asked for. Its texts are in\n"
    "English and Arabic. Sign OUT_EXE afterwards (osslsigncode), as the launcher.\n"
    "\n"
    "  --name NAME       the game's name: the folder the launcher goes into (choosing\n"
    "                    \"C:\\Games\" installs into \"C:\\Games\\NAME\"), the shortcuts, the\n"
    "                    uninstall entry\n"
    "  --publisher TEXT  the publisher shown in Windows' list of programs\n"
    "  --icon ICO        the icon of the installer, the uninstaller and the shortcuts\n"
    "                    (default: the launcher's)\n"
    "  --folder DEFAULT  the folder NAME goes into unless the player chooses another:\n"
    "                    \"X:\\...\" or starting with an environment variable such as\n"
    "                    \"%LOCALAPPDATA%\\Programs\" (default: \"%USERPROFILE%\\Games\")\n"
    "  --license FILE    a licence (text or .rtf) the player accepts before installing\n"
    "\n"
    "The installer: \"Setup.exe /S /D=FOLDER\" installs silently (FOLDER last, unquoted).\n"
    "Over an existing installation it keeps the game's files and replaces the launcher\n"
    "only by a newer build (the link time in its PE header, shown as DisplayVersion).\n"
    "The uninstaller (\"uninstall.exe\", \"/S\" for silent) removes the game's folder\n"
    "with everything in it, the shortcuts and the entry; it refuses a folder that is\n"
    "not the game's (another name, no launcher in it, moved, a drive or a folder of\n"
    "Windows or of the player's profile).\n"
    "\n"
    "Exit code: 0 on success; 1 on an error, with OUT_EXE left as it was; 2 for a\n"
    "usage error.\n";

int Usage(const std::string& message) { return UsageError("setupsmith", message); }
int Fail(const std::string& message) { return Failure("setupsmith", message); }

// The default folder as the installer's script takes it: an absolute Windows path
// or one that starts with an environment variable, with "\" between folders.
std::optional<std::string> DefaultFolder(std::string folder, std::string* why)
{
    // Done first, so that the checks below see one kind of separator: "C:/Games/" becomes
    // "C:\Games\" here and "C:\Games" after the next loop.
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    // Stops at three characters so that a drive's root keeps its backslash: "C:\" stays as it is,
    // while "C:\Games\\" loses both.
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    if (auto problem = OneLineTextProblem(folder)) {
        *why = *problem;
        return std::nullopt;
    }
    // "C:Games" fails here, since without the backslash Windows reads it relative to the drive's
    // current folder. The size test comes first and guards the three index reads.
    const bool drive = folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
                       folder[2] == '\\';
    // Only the form is checked: a percent sign at the start and another one later. Whether the
    // variable exists cannot be told here, as it belongs to the player's machine.
    const bool variable = folder.size() >= 3 && folder[0] == '%' && folder.find('%', 1) != std::string::npos;
    if (!drive && !variable) {
        *why = "is neither \"X:\\...\" nor starts with an environment variable (\"%LOCALAPPDATA%\\...\")";
        return std::nullopt;
    }
    if (folder.find('"') != std::string::npos) {
        *why = "holds a '\"'";
        return std::nullopt;
    }
    return folder;
}

bool IsIcon(const std::string& bytes)
{
    // ICONDIR: reserved 0, type 1, a count, then 16 bytes per image.
    if (bytes.size() < 6 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0)
        return false;
    // The count is little-endian: the bytes 2 and 1 mean 258 images. The casts keep a byte of 0x80
    // or more from turning negative where char is signed.
    const size_t count = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8;
    // Two images need 6 + 32 = 38 bytes. Only the directory is measured; the image data behind it
    // is not looked at.
    return count > 0 && bytes.size() >= 6 + 16 * count;
}

bool EndsWithExe(const std::string& name)
{
    // Five characters at least, so that something stands before the extension: ".exe" alone is
    // refused, "A.EXE" passes.
    if (name.size() < 5)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".exe";
}

// A folder of its own for makensis, removed with everything in it at the end.
class WorkFolder {
public:
    // mkdtemp fills in the X's in the string itself and creates the folder, so pattern holds the
    // real path afterwards. On failure path_ stays empty, which is what main tests and what keeps
    // the destructor from removing anything.
    WorkFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/setupsmith-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    // Runs on every return from main once the folder exists, errors included. The error_code
    // overload keeps remove_all from throwing on a filesystem error, and a folder left behind does
    // not change the exit code.
    ~WorkFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace

// Checks the options and the files they name before making the work folder, runs makensis there,
// and replaces OUT_EXE as the last step that can fail, so an earlier failure leaves an existing
// installer as it was. The variable why carries the reason from whichever helper failed.
int main(int argc, char** argv)
{
    std::vector<std::string> args = ToolArguments(argc, argv);
    if (HelpRequested(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    std::vector<std::string> paths;
    std::optional<std::string> name, publisher, icon, folder, license;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Picks the variable that takes the option's value, so that one branch handles all five.
        // An option given twice keeps its last value.
        std::optional<std::string>* slot = a == "--name"        ? &name
                                           : a == "--publisher" ? &publisher
                                           : a == "--icon"      ? &icon
                                           : a == "--folder"    ? &folder
                                           : a == "--license"   ? &license
                                                                : nullptr;
        if (slot) {
            // The next argument is taken as the value whatever it looks like, even one starting
            // with "-".
            if (i + 1 >= args.size())
                return Usage(a + " needs a value");
            *slot = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option " + a);
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 2)
        return Usage("give the launcher and the installer to write: LAUNCHER_EXE OUT_EXE");
    if (!name)
        return Usage("--name is required");
    const std::string& launcherPath = paths[0];
    const std::string& outPath = paths[1];

    if (auto problem = WindowsNameProblem(*name))
        return Fail("the name \"" + *name + "\" " + *problem + ": it names the game's folder; nothing was written");
    if (publisher)
        if (auto problem = OneLineTextProblem(*publisher))
            return Fail("the publisher " + *problem + "; nothing was written");
    std::string why;
    const std::optional<std::string> defaultFolder = DefaultFolder(folder.value_or("%USERPROFILE%\\Games"), &why);
    // Can only fail for a folder the operator gave, because the built-in default passes the
    // checks; that is why the message may read *folder.
    if (!defaultFolder)
        return Fail("the folder \"" + *folder + "\" " + why + "; nothing was written");

    // The installed launcher keeps this file name, so it must be valid on Windows even though this
    // tool runs on a POSIX system.
    const std::string launcherFile = FileNameOf(launcherPath);
    if (!EndsWithExe(launcherFile) || WindowsNameProblem(launcherFile))
        return Fail(launcherPath + ": the launcher's file name must be a Windows name ending in \".exe\"; nothing was written");
    std::optional<LauncherFacts> facts = ReadLauncherFacts(launcherPath, &why);
    if (!facts)
        return Fail(why + "; nothing was written");
    // The launcher's own link, when it makes one it can, is the one the installer
    // offers, so that the player never gets two.
    const std::string desktopLink =
        !facts->desktopShortcut.empty() && !WindowsNameProblem(facts->desktopShortcut) ? facts->desktopShortcut : *name;

    std::optional<std::string> iconBytes, licenseBytes;
    if (icon) {
        iconBytes = ReadFileContent(*icon, &why);
        if (!iconBytes)
            return Fail(why + "; nothing was written");
        if (!IsIcon(*iconBytes))
            return Fail(*icon + ": not a Windows icon (.ico); nothing was written");
    }
    std::string licenseName;
    if (license) {
        licenseBytes = ReadFileContent(*license, &why);
        if (!licenseBytes)
            return Fail(why + "; nothing was written");
        if (licenseBytes->empty())
            return Fail(*license + ": the licence is empty; nothing was written");
        // The content decides the name, not the extension the operator used: a file starting with
        // "{\rtf" is rich text. It gets no mark, as that would push the signature away from the
        // start.
        licenseName = licenseBytes->starts_with("{\\rtf") ? "license.rtf" : "license.txt";
        // NSIS reads a text licence as UTF-8 only with the mark.
        if (licenseName == "license.txt" && !licenseBytes->starts_with("\xEF\xBB\xBF"))
            licenseBytes->insert(0, "\xEF\xBB\xBF");
    }

    const std::optional<std::string> script = FindResource(RT_RCDATA, ResName("SETUP_NSI"));
    const std::optional<std::string> strings = FindResource(RT_RCDATA, ResName("SETUP_STRINGS"));
    if (!script || !strings)
        return Fail("this setupsmith carries no installer script (its build embeds it); nothing was written");

    SetupDefinition setup;
    setup.gameName = *name;
    setup.publisher = publisher.value_or("");
    setup.launcherFile = launcherFile;
    setup.launcherLinkTime = facts->linkTime;
    setup.defaultParent = *defaultFolder;
    setup.desktopLink = desktopLink;
    setup.icon = iconBytes.has_value();
    setup.licenseFile = licenseName;

    // Has to stay in scope until installer.out has been read, because its destructor deletes the
    // folder with everything in it.
    WorkFolder work;
    if (work.Path().empty())
        return Fail("cannot make a temporary folder; nothing was written");
    std::optional<std::string> launcherBytes = ReadFileContent(launcherPath, &why);
    if (!launcherBytes)
        return Fail(why + "; nothing was written");
    // The list holds pointers, not copies, so each string must outlive the loop that writes them;
    // defines is a named variable for that reason. The file names are fixed: the launcher is
    // launcher.bin here, and its real name reaches the script as LAUNCHER_FILE.
    std::vector<std::pair<std::string, const std::string*>> files = {
        {"Setup.nsi", &*script}, {"Strings.nsh", &*strings}, {"launcher.bin", &*launcherBytes}};
    const std::string defines = DefinesFile(setup);
    files.push_back({"Defines.nsh", &defines});
    if (iconBytes)
        files.push_back({"icon.ico", &*iconBytes});
    if (licenseBytes)
        files.push_back({licenseName, &*licenseBytes});
    for (const auto& [file, bytes] : files)
        if (!ReplaceFileContent(work / file, *bytes, &why))
            return Fail(why + "; nothing was written");

    std::string output;
    const int code = RunMakensis(work.Path(), "Setup.nsi", &output);
    // When makensis could not be started, the code is negative and output already holds the
    // message; a positive code means output is makensis's own log, which gets a heading.
    if (code != 0)
        return Fail((code < 0 ? output : "makensis failed:\n" + output) + "\nnothing was written");
    // A zero exit code is not enough: the installer must also be readable before anything touches
    // outPath.
    const std::optional<std::string> installer = ReadFileContent(work / "installer.out", &why);
    if (!installer)
        return Fail(why + "; nothing was written");
    if (!ReplaceFileContent(outPath, *installer, &why))
        return Fail(why + "; nothing was written");
    // After a success, output holds what makensis printed under -V2, such as warnings; it goes to
    // stderr so that stdout carries just the summary line.
    if (!output.empty())
        std::fputs(output.c_str(), stderr);
    std::printf("%s: installer of \"%s\" with %s (version %s)\n", outPath.c_str(), name->c_str(),
                launcherFile.c_str(), DisplayVersion(facts->linkTime).c_str());
    return 0;
}
