// launcher-cli: one update run of the launcher's engine in a terminal.
#include "BuiltinStrings.h"
#include "Console.h"
#include "install/Channel.h"
#include "install/InstallationFiles.h"
#include "run/DataFile.h"
#include "run/DownloaderThread.h"
#include "FileSystem.h"
#include "MainThread.h"
#include "Platform.h"
#include "Settings.h"
#include "StringTable.h"
#include "TerminalControls.h"
#include "TerminalStop.h"
#include "Text.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {
const char* kHelp =
    "Usage: launcher-cli [--base-address URL] [--game-path PATH] [--full-check] [--dir DIR]\n"
    "                    [--public-key BASE64]... [--max-speed RATE] [--mirror URL]...\n"
    "                    [--channel NAME] [--proxy URL]\n"
    "       launcher-cli --own-files\n"
    "\n"
    "Runs one update run of the launcher in DIR (default: the current folder), which\n"
    "plays the launcher's folder and working folder: fetches URL/files.xml, verifies\n"
    "the files it lists (by time stamp against data.dat, or by MD5 digest with\n"
    "--full-check), fetches what is missing or different and records the newest time\n"
    "stamp in data.dat beside the game (the folder part of PATH).\n"
    "Options not given come from the settings embedded in this executable.\n"
    "--public-key (up to twice) replaces the embedded public keys: the manifest\n"
    "must then carry a good signature (files.xml.sig) by one of them, a serial not\n"
    "lower than the highest this folder accepted (kept in serial.dat beside\n"
    "data.dat), an expiry still ahead, and a SHA-256 for every file; otherwise the\n"
    "run is refused and nothing is changed.\n"
    "The launcher's own entry in the manifest is reported and skipped: launcher-cli\n"
    "never replaces itself.\n"
    "--max-speed limits the whole run's downloads to RATE bytes per second (K and M\n"
    "suffixes, 1024-based; 0: no limit); without it the limit embedded with\n"
    "brandsmith --max-speed holds.\n"
    "--mirror (repeatable) replaces the embedded mirrors: further addresses serving\n"
    "a copy of the same published folder, asked in order after the base address\n"
    "when it (or an earlier mirror) cannot give the update list or an object.\n"
    "--channel follows the channel NAME (published with publish --channel NAME;\n"
    "\"default\" is the default channel) and remembers it for this folder\n"
    "(channel.dat beside data.dat): later runs follow it without the option. Going\n"
    "to another channel brings only what differs and removes what the old one had\n"
    "that the new one lacks; files the launcher did not install stay.\n"
    "--proxy sends every request through the proxy URL (\"http://host:port/\",\n"
    "\"socks5h://host:port\"; \"http://user:password@host:port/\" for one that asks\n"
    "for credentials); without it, the proxy embedded with brandsmith --proxy, else\n"
    "the one the environment names (http_proxy, https_proxy, no_proxy, as libcurl\n"
    "reads them).\n"
    "When the network answers with its own sign-in page instead of the update list\n"
    "(a hotel's, a train's), the run says so, changes nothing and ends as below.\n"
    "When the update server cannot be reached (no connection, a name that does not\n"
    "resolve, the connect time-out) and the last run left the folder complete, the\n"
    "run says so and ends with exit code 3, the installed version being playable;\n"
    "a launcher branded with brandsmith --require-update fails with 2 instead.\n"
    "Ctrl-Z (SIGTSTP) pauses the run: its transfers end cleanly, then the process\n"
    "stops; fg (SIGCONT) resumes it as a new run that fetches only what is still\n"
    "missing, however long the stop lasted.\n"
    "--own-files prints, one a line, the names (shell patterns) of the files an\n"
    "installation keeps of its own beside data.dat and beside the launcher, besides\n"
    "the launcher itself: what differs from the published game in a complete folder.\n"
    "\n"
    "Every change of the status line is printed on standard output; progress is one\n"
    "updating line when standard output is a terminal; every message box is printed\n"
    "on standard error as its caption and text.\n"
    "\n"
    "Exit codes:\n"
    "  0  the run brought the folder up to date (\"Download complete\" or \"All files\n"
    "     are up to date\")\n"
    "  1  a start-up failure: bad options, no base address, a base address that does\n"
    "     not end with \"/\", a folder that cannot be entered\n"
    "  2  any other run that did not bring the folder up to date\n"
    "  3  the update server cannot be reached; the installed version is complete and\n"
    "     can be played\n";

// The resources end the process with 1 for an executable they cannot use;
// every other end is this program's own.
class CliPlatform : public SystemPlatform {
public:
    explicit CliPlatform(std::string folder) : SystemPlatform(std::move(folder)) {}
    [[noreturn]] void ExitProcess(int exitCode) override { EndProcess(exitCode == 1 ? 1 : 2); }
};

int Usage(const char* problem)
{
    std::fprintf(stderr, "launcher-cli: %s\n\n%s", problem, kHelp);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    PrepareConsoleOutput();
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    std::optional<std::string> baseAddress, gamePath;
    std::vector<std::string> publicKeys;
    std::vector<std::string> mirrors;
    bool fullCheck = false;
    std::optional<uint64_t> maxSpeed;
    bool requireUpdate = false;
    std::optional<std::string> channel;
    std::optional<std::string> proxy;
    std::string dir = ".";
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        auto value = [&](const char* name) -> std::optional<std::string> {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) == 0)
                return arg.substr(prefix.size());
            if (arg == name && i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--own-files") {
            for (const std::string& pattern : OwnFilePatterns())
                std::printf("%s\n", pattern.c_str());
            return 0;
        }
        if (arg == "--full-check") {
            fullCheck = true;
        } else if (arg.rfind("--base-address", 0) == 0) {
            if (!(baseAddress = value("--base-address")))
                return Usage("--base-address needs a URL");
        } else if (arg.rfind("--game-path", 0) == 0) {
            if (!(gamePath = value("--game-path")))
                return Usage("--game-path needs a path");
        } else if (arg.rfind("--public-key", 0) == 0) {
            auto key = value("--public-key");
            if (!key)
                return Usage("--public-key needs a key (base64)");
            if (publicKeys.size() == 2)
                return Usage("--public-key may be given at most twice");
            publicKeys.push_back(*key);
        } else if (arg.rfind("--max-speed", 0) == 0) {
            const std::optional<std::string> rate = value("--max-speed");
            if (!rate || !(maxSpeed = ParseRate(*rate)))
                return Usage("--max-speed needs a rate: bytes per second, with an optional K or M");
        } else if (arg.rfind("--mirror", 0) == 0) {
            auto mirror = value("--mirror");
            if (!mirror || mirror->empty() || mirror->back() != '/')
                return Usage("--mirror needs an address ending with \"/\"");
            mirrors.push_back(*mirror);
        } else if (arg.rfind("--channel", 0) == 0) {
            channel = value("--channel");
            if (!channel || !ChannelNameValid(*channel))
                return Usage("--channel needs a name: letters a-z, digits, \"_\" and \"-\"");
        } else if (arg.rfind("--proxy", 0) == 0) {
            proxy = value("--proxy");
            if (!proxy || proxy->empty())
                return Usage("--proxy needs a proxy's URL");
        } else if (arg.rfind("--dir", 0) == 0) {
            auto d = value("--dir");
            if (!d)
                return Usage("--dir needs a folder");
            dir = *d;
        } else {
            return Usage(("unknown argument: " + arg).c_str());
        }
    }

    SysError error;
    const std::optional<std::string> resolved = ResolvePath(dir, &error);
    if (!resolved || (error = SetWorkingFolder(*resolved))) {
        std::fprintf(stderr, "launcher-cli: cannot enter %s: %s\n", dir.c_str(), error.Message().c_str());
        return 1;
    }
    CliPlatform platform(*resolved);
    SetPlatform(&platform);

    // What the options leave open comes from the embedded settings, when there are any.
    // Looking is not failing here: a missing resource is only reported when
    // the options do not make up for it. The embedded keys are always looked
    // for: an address given on the command line does not turn checking off.
    struct Quiet : IMessageBoxHandler {
        void Show(const std::u16string& t, const std::u16string& c, MsgIcon i) override
        {
            text = t, caption = c, icon = i, shown = true;
        }
        std::u16string text, caption;
        MsgIcon icon = MsgIcon::None;
        bool shown = false;
    } quiet;
    bool loadedSettings = false;
    {
        SetMessageBoxHandler(&quiet);
        const bool loaded = LoadSettings();
        SetMessageBoxHandler(nullptr);
        loadedSettings = loaded;
        if (loaded) {
            if (!baseAddress)
                baseAddress = Utf16ToUtf8(GlobalSettings().baseAddress);
            if (!gamePath)
                gamePath = Utf16ToUtf8(GlobalSettings().gamePath);
            if (publicKeys.empty())
                publicKeys = GlobalSettings().publicKeys;
            if (mirrors.empty())
                mirrors = GlobalSettings().mirrors;
            if (!maxSpeed)
                maxSpeed = GlobalSettings().maxSpeed;
            if (!proxy && !GlobalSettings().proxy.empty())
                proxy = GlobalSettings().proxy;
            requireUpdate = GlobalSettings().requireUpdate;
        }
    }
    if (!baseAddress) {
        const int code = Usage("no base address: give --base-address, or embed settings with brandsmith");
        if (quiet.shown) // the launcher's own words for an executable without settings
            MessageBox(quiet.text, quiet.caption, quiet.icon);
        return code;
    }
    if (!gamePath)
        gamePath = std::string();

    Terminal terminal(StandardOutputIsTerminal());
    TermMessageBoxes boxes(terminal);
    SetMessageBoxHandler(&boxes);
    QueueMainThread mainThread;
    SetMainThread(&mainThread);

    TerminalForm form(terminal);
    TextList texts(LanguageBlock(0, LoadString));
    ITaskbar* taskbar = nullptr;
    DownloadSettings settings = form.Settings(Utf8ToUtf16(*baseAddress), Utf8ToUtf16(*gamePath), fullCheck, &texts);
    settings.publicKeys = publicKeys;
    settings.requireUpdate = requireUpdate;
    settings.maxSpeed = maxSpeed.value_or(0);
    settings.mirrors = mirrors;
    settings.proxy = proxy.value_or("");
    if (loadedSettings)
        settings.channel = GlobalSettings().channel;
    if (channel) {
        // Remembered for the folder before the run, which reads it like the window's choice.
        try {
            WritePlayerChannel(PlayerChannelPath(platform.LauncherFolder(), settings.gamePath), *channel);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "launcher-cli: %s\n", e.what());
            return 2;
        }
    }

    uint64_t storedTimestamp = ReadDataFile(DataFilePath(platform.LauncherFolder(), settings.gamePath));

    // Ctrl-Z pauses the run (its transfers end cleanly, nothing half-written
    // stays), then the process stops; once continued, a new run resumes where
    // the paused one left off, however long the stop lasted.
    std::mutex workerLock;
    TDownloaderThread* running = nullptr;
    std::atomic<bool> stopAsked{false};
    TerminalStop terminalStop([&] {
        stopAsked = true;
        std::lock_guard<std::mutex> guard(workerLock);
        if (running)
            running->Pause();
        mainThread.Wake();
    });

    int exitCode = 2;
    for (;;) {
        auto worker = std::make_unique<TDownloaderThread>(true, &storedTimestamp, &taskbar, settings);
        if (!worker->Usable()) {
            exitCode = ExitCodeFor(worker->Outcome().end);
            break;
        }
        worker->selfUpdateAllowed = false;
        worker->selfEntrySkipped = [&](const File& self) {
            terminal.Line("Not replacing the launcher's own entry \"" + Utf16ToUtf8(self.path) +
                          "\": launcher-cli never replaces itself");
        };
        {
            std::lock_guard<std::mutex> guard(workerLock);
            running = worker.get();
            if (stopAsked)
                worker->Pause();
        }
        worker->Start();
        mainThread.RunUntil([&] { return worker->Finished(); });
        worker->WaitFor();
        {
            std::lock_guard<std::mutex> guard(workerLock);
            running = nullptr;
        }
        const RunEnd end = worker->Outcome().end;
        exitCode = ExitCodeFor(end);
        worker.reset();
        if (!stopAsked.exchange(false))
            break;
        terminal.Finish();
        terminalStop.StopNow();
        // Continued: a paused run goes on as a new run; any other ending stands.
        if (end != RunEnd::Paused)
            break;
    }
    terminal.Finish();
    SetMainThread(nullptr);
    SetMessageBoxHandler(nullptr);
    SetPlatform(nullptr);
    return exitCode;
}
