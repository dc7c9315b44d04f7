// Brands a launcher executable: writes its settings resource and, optionally,
// its image pack into the executable's resource table, in place.
#include "fetch/ProxyAddress.h"
#include "install/Channel.h"
#include "FileBytes.h"
#include "PngPack.h"
#include "ResourceTable.h"
#include "Settings.h"
#include "trust/Signature.h"
#include "Text.h"
#include "ToolMessages.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Turns the command line into option slots, checks them, encodes the settings and writes them,
// together with an image pack if one is given, into an existing executable through a single
// WriteResources call. That call comes last, so a refused value ends the run before the executable
// is touched. With --show, main hands the path to Show instead, which loads the same two resources
// and prints them. Both paths rely on the same resource ids and the same order of the six text
// fields, so a change to the encoding in main needs its counterpart in Show.
const char kUsage[] =
    "Usage:\n"
    "  brandsmith EXE --base-address URL --game-path PATH [--shortcut NAME] [--no-shortcut]\n"
    "             [--reserved TEXT] [--spare TEXT] [--image-pack PACK]\n"
    "             [--public-key BASE64 [--public-key BASE64]] [--require-update]\n"
    "             [--max-speed RATE] [--mirror URL]... [--channel NAME] [--proxy URL]\n"
    "  brandsmith EXE --show\n"
    "\n"
    "Writes the settings (and the image pack) into the launcher or launcher-cli\n"
    "executable EXE in place, replacing what it carried; a running EXE keeps running.\n"
    "\n"
    "  --base-address URL  update server base address; must end with \"/\"\n"
    "  --game-path PATH    game executable relative to the launcher's folder\n"
    "                      (\"data.dat\" lies in its folder)\n"
    "  --shortcut NAME     desktop shortcut name (default: none)\n"
    "  --no-shortcut       make no desktop shortcut at start-up\n"
    "  --reserved TEXT     text kept in the settings, unused (default: empty)\n"
    "  --spare TEXT        spare flag text, false only for \"0\" (default: \"0\")\n"
    "  --image-pack PACK   image pack (made by packsmith) to embed as the skin\n"
    "  --public-key BASE64 accept only manifests signed with this key (printed by\n"
    "                      publish --new-key); give it twice while rotating keys:\n"
    "                      manifests signed with either are accepted\n"
    "  --require-update    the game must always be current: when the update server\n"
    "                      cannot be reached the run fails, instead of offering the\n"
    "                      installed version to play\n"
    "  --max-speed RATE    the players' default download limit in bytes per second\n"
    "                      for the whole run (K and M suffixes, 1024-based; 0: none);\n"
    "                      launcher-cli --max-speed overrides it\n"
    "  --mirror URL        a further address serving a copy of the same published\n"
    "                      folder (ends with \"/\"; repeatable): asked, in the order\n"
    "                      given, when the base address or an earlier mirror fails\n"
    "  --channel NAME      the channel players follow until they pick another\n"
    "                      (published with publish --channel NAME; letters a-z,\n"
    "                      digits, \"_\" and \"-\"; \"default\" is the default channel)\n"
    "  --proxy URL         a proxy every request of the players goes through\n"
    "                      (\"http://host:port/\", \"socks5h://host:port\"), for a\n"
    "                      network that has no other way out; without credentials,\n"
    "                      which would be readable in the executable\n"
    "  --show              print what EXE carries\n"
    "\n"
    "Exit code: 0 on success; 1 on an error, with EXE left unchanged, or for\n"
    "--show on an executable without settings; 2 for a usage error.\n";

// Returns the process's exit code, 2 here and 1 from Fail according to the usage text, so a caller
// can report a problem and leave with one return statement.
int Usage(const std::string& message) { return UsageError("brandsmith", message); }
int Fail(const std::string& message) { return Failure("brandsmith", message); }

// The quotes let an empty field show as "" instead of as nothing; quotes inside the text are not
// escaped.
std::string Quoted(const std::u16string& s) { return "\"" + Utf16ToUtf8(s) + "\""; }

// Reports each resource on its own, so a missing or damaged one gets its line and the rest still
// follows. Only the settings decide the exit code: good settings beside a damaged image pack give
// 0, damaged settings beside a good pack give 1.
int Show(const std::string& exe)
{
    FileSource src(exe);
    if (!src.IsOpen())
        return Fail(exe + ": cannot open");
    const ResourceTable table = ResourceTable::Read(src);
    if (!table.Present())
        std::printf("resource table: none\n");

    std::optional<std::string> settings = table.Load(src, RT_RCDATA, ResName(SettingsResourceId));
    SettingsTexts t;
    // The && keeps an absent resource from being dereferenced. The result is false for absent and
    // for damaged settings alike, which is why the chain below tests settings first to tell the
    // two apart.
    const bool haveSettings = settings && ParseSettingsTexts(*settings, t);
    if (!settings) {
        std::printf("settings: none\n");
    } else if (!haveSettings) {
        std::printf("settings: damaged (ends before its six fields do)\n");
    } else {
        // The indexes follow the argument order of the EncodeSettingsResource call in main:
        // reserved, base address, shortcut, no shortcut, spare, game path.
        std::printf("reserved: %s\n", Quoted(t.fields[0]).c_str());
        std::printf("base address: %s\n", Quoted(t.fields[1]).c_str());
        std::printf("shortcut: %s\n", Quoted(t.fields[2]).c_str());
        // Both flags are stored as text, so the raw text is printed beside the way it is read.
        // main writes "1" here for --no-shortcut and "0" otherwise.
        std::printf("no shortcut: %s (%s)\n", Quoted(t.fields[3]).c_str(), FlagFromText(t.fields[3]) ? "true" : "false");
        std::printf("spare: %s (%s)\n", Quoted(t.fields[4]).c_str(), FlagFromText(t.fields[4]) ? "true" : "false");
        std::printf("game path: %s\n", Quoted(t.fields[5]).c_str());
        if (t.publicKeys.empty())
            std::printf("public keys: none (unsigned updates)\n");
        // A key that does not parse is marked and printed all the same, so the listing shows
        // exactly what is stored.
        for (const std::string& key : t.publicKeys)
            std::printf("public key: %s%s\n", key.c_str(), ParsePublicKey(key) ? "" : " (not a valid key)");
        std::printf("require update: %s\n", t.requireUpdate ? "yes (no playing offline)" : "no");
        if (t.maxSpeed)
            std::printf("max speed: %llu bytes/s\n", static_cast<unsigned long long>(t.maxSpeed));
        else
            std::printf("max speed: none\n");
        if (t.mirrors.empty())
            std::printf("mirrors: none\n");
        for (const std::string& mirror : t.mirrors)
            std::printf("mirror: %s\n", mirror.c_str());
        // main stores the default channel as an empty name; this turns it back into the word a
        // user would type.
        std::printf("channel: %s\n", t.channel.empty() ? "default" : t.channel.c_str());
        std::printf("proxy: %s\n", t.proxy.empty() ? "none (the players' environment)" : t.proxy.c_str());
    }

    std::optional<std::string> pack = table.Load(src, RT_RCDATA, ResName(PngPackResourceId));
    TPngPack p;
    if (!pack) {
        std::printf("image pack: none\n");
    } else if (!p.TryLoadFromBuffer(*pack)) {
        std::printf("image pack: damaged\n");
    } else {
        std::string ids;
        // Walks the entries backwards, as packsmith's list command does, to give them in the order
        // of the index. Only ids are printed, so a picture packed at two scales appears twice, as
        // in "5, 5".
        for (auto it = p.Entries().rbegin(); it != p.Entries().rend(); ++it)
            ids += (ids.empty() ? "" : ", ") + std::to_string(it->id);
        std::printf("image pack: %zu image(s): %s\n", p.Entries().size(), ids.c_str());
    }

    // Windows keeps string resources in blocks of up to 16 strings, so this counts blocks and not
    // single strings.
    size_t blocks = 0;
    for (const auto& e : table.Entries())
        blocks += e.type == RT_STRING ? 1 : 0;
    std::printf("string table: %zu block(s)\n", blocks);
    return haveSettings ? 0 : 1;
}

} // namespace

// Parses every option before judging any value, so the order of options on the command line does
// not matter. Then come --show, the required options, the checks of the values, the encoding, the
// check of the pack and, last, the write.
int main(int argc, char** argv)
{
    std::vector<std::string> args = ToolArguments(argc, argv);
    if (HelpRequested(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    std::string exe;
    bool show = false;
    bool noShortcut = false;
    PlayerOptions player;
    // Stays text until parsing is over, so that the --show check can tell a given "0" from an
    // option left out.
    std::optional<std::string> maxSpeed;
    // An empty optional means the option was left out, which differs from one given with empty
    // text. Defaults are filled in only when the settings are encoded. A repeated option keeps its
    // last value.
    std::optional<std::string> baseAddress, gamePath, shortcut, reserved, spare, imagePack;
    std::vector<std::string> publicKeys;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value, whatever it looks like, and moves i onto
        // it so that the loop does not read it again. With "EXE --game-path a.exe", i goes from 1
        // to 2 here and the loop ends. It returns false when no argument is left.
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= args.size())
                return false;
            slot = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--show")
            show = true;
        else if (a == "--no-shortcut")
            noShortcut = true;
        else if (a == "--require-update")
            player.requireUpdate = true;
        else if (a == "--max-speed")
            ok = value(maxSpeed);
        else if (a == "--mirror") {
            // A fresh slot for each occurrence, so that repeated mirrors add up in the order given
            // instead of replacing one another.
            std::optional<std::string> mirror;
            if ((ok = value(mirror)))
                player.mirrors.push_back(*mirror);
        }
        else if (a == "--proxy") {
            std::optional<std::string> proxy;
            if ((ok = value(proxy)))
                player.proxy = *proxy;
        }
        else if (a == "--channel") {
            std::optional<std::string> channel;
            if ((ok = value(channel)))
                player.channel = *channel;
        }
        else if (a == "--base-address")
            ok = value(baseAddress);
        else if (a == "--game-path")
            ok = value(gamePath);
        else if (a == "--shortcut")
            ok = value(shortcut);
        else if (a == "--reserved")
            ok = value(reserved);
        else if (a == "--spare")
            ok = value(spare);
        else if (a == "--image-pack")
            ok = value(imagePack);
        else if (a == "--public-key") {
            std::optional<std::string> key;
            if ((ok = value(key)))
                publicKeys.push_back(*key);
        }
        else if (a.size() > 1 && a[0] == '-')
            return Usage("unknown option " + a);
        else if (exe.empty())
            exe = a;
        else
            return Usage("more than one executable given: " + a);
        // The reference still names the option although i may have moved on, because it was bound
        // before the value was taken.
        if (!ok)
            return Usage(a + " needs a value");
    }
    if (exe.empty())
        return Usage("no executable given");

    // Comes before the required options are tested, since showing needs neither of them.
    if (show) {
        if (baseAddress || gamePath || shortcut || reserved || spare || imagePack || noShortcut || !publicKeys.empty() ||
            player.requireUpdate || maxSpeed || !player.mirrors.empty() || !player.channel.empty() ||
            !player.proxy.empty())
            return Usage("--show takes no other option");
        return Show(exe);
    }

    // Only an option left out is caught here; one given as empty text passes and is refused below
    // as a failure instead of a usage error.
    if (!baseAddress)
        return Usage("--base-address is required");
    if (!gamePath)
        return Usage("--game-path is required");
    // The update run fetches "<base address>files.xml"; without the slash it
    // would ask for the wrong address, so the launcher refuses to start.
    if (baseAddress->empty() || baseAddress->back() != '/')
        return Fail("the base address must end with \"/\" (got \"" + *baseAddress + "\"); nothing was written");
    if (gamePath->empty())
        return Fail("the game path must not be empty; nothing was written");
    // The empty test must come first, because back() on an empty string is undefined.
    for (const std::string& mirror : player.mirrors)
        if (mirror.empty() || mirror.back() != '/')
            return Fail("a mirror must end with \"/\" like the base address (got \"" + mirror +
                        "\"); nothing was written");
    if (!player.channel.empty() && !ChannelNameValid(player.channel))
        return Usage("--channel takes a name of letters a-z, digits, \"_\" and \"-\" (got \"" + player.channel + "\")");
    if (ProxyHasCredentials(player.proxy))
        return Fail("--proxy must not carry a user name or password: anyone could read them in the executable; "
                    "players give them in their own proxy settings; nothing was written");
    // Naming the default channel is stored the same way as naming none, so Show has a single case
    // to handle. The name has already passed the check above.
    if (player.channel == DefaultChannel)
        player.channel.clear();
    if (publicKeys.size() > 2)
        return Usage("--public-key may be given at most twice (the old and the new key of a rotation)");
    // The suffixes count in 1024s: "500K" becomes 512000 bytes per second. A rate of 0 is accepted
    // and means no limit.
    if (maxSpeed) {
        const std::optional<uint64_t> rate = ParseRate(*maxSpeed);
        if (!rate)
            return Usage("--max-speed takes bytes per second, with an optional K or M (got \"" + *maxSpeed + "\")");
        player.maxSpeed = *rate;
    }
    // Checked here because Show could only mark a bad key after it had been written.
    for (const std::string& key : publicKeys)
        if (!ParsePublicKey(key))
            return Fail("\"" + key + "\" is not a public key (44 characters of base64, as publish --new-key prints); "
                        "nothing was written");

    std::vector<ResourceEntry> entries;
    try {
        // The six texts go in by position, so swapping two would still compile but put them in the
        // wrong fields. A std::length_error from the encoding becomes an ordinary failure.
        entries.push_back({RT_RCDATA, ResName(SettingsResourceId),
                           EncodeSettingsResource(Utf8ToUtf16(reserved.value_or("")), Utf8ToUtf16(*baseAddress),
                                                  Utf8ToUtf16(shortcut.value_or("")), noShortcut ? u"1" : u"0",
                                                  Utf8ToUtf16(spare.value_or("0")), Utf8ToUtf16(*gamePath),
                                                  publicKeys, player)});
    } catch (const std::length_error& e) {
        return Fail(std::string(e.what()) + "; nothing was written");
    }

    if (imagePack) {
        std::string error;
        std::optional<std::string> pack = ReadFileContent(*imagePack, &error);
        if (!pack)
            return Fail(error + "; nothing was written");
        // Loaded only to prove that the pack can be read; the bytes embedded are those of the
        // file, unchanged.
        TPngPack check;
        if (!check.TryLoadFromBuffer(*pack))
            return Fail(*imagePack + ": not a sound image pack (digest or index does not match); nothing was written");
        entries.push_back({RT_RCDATA, ResName(PngPackResourceId), std::move(*pack)});
    }

    std::string error;
    // Settings and pack go in with one call, so there is no separate step between them that could
    // fail and leave just one written.
    if (!WriteResources(exe, entries, &error))
        return Fail(error + "; nothing was written");
    std::printf("%s: settings written%s\n", exe.c_str(), imagePack ? " with the image pack" : "");
    return 0;
}
