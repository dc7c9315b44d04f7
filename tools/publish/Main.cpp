// publish: fills an update server's folder from a game folder.
#include "Channel.h"
#include "KeyFile.h"
#include "MemoryBudget.h"
#include "Compress.h"
#include "Publish.h"
#include "Release.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Printed as it stands by --help. Its defaults and limits are typed out by hand, so a change to a
// range in ParseArguments or to a default in the options must be repeated here.
const char* const Usage = R"(Usage: publish GAME_DIR OUT_DIR [--self FILE] [--critical PATTERN]... [--once PATTERN]...
                             [--sign KEYFILE [--expires-days N] | --unsigned] [--keep-patches K]
                             [--patch-min-size BYTES] [--patch-min-saving BYTES] [--patch-kinds LIST]
                             [--patch-memory BYTES] [--patch-level N] [--verbose]
                             [--keep-versions K] [--grace-period SECONDS] [--no-store] [--no-packs]
                             [--channel NAME [--channel-description TEXT]] [--rollout PERCENT]
       publish --rollback OUT_DIR [--channel NAME] [--sign KEYFILE [--expires-days N] | --unsigned]
       publish --new-key KEYFILE
       publish --public-key KEYFILE

Writes OUT_DIR/files.xml and one bzip2 object per file of GAME_DIR (OUT_DIR/<path>.bz2),
ready to be served beside download.php. Run it again after changing the game: files whose
content is unchanged keep their objects and time stamps, changed and new files get this
publish's time stamp (greater than every earlier one), objects of removed files are deleted.
New objects are renamed into place before the manifest changes, so players who download
meanwhile never get a manifest that names an object not yet there.

Every object (and patch, and the launcher's own) also goes into the store, OUT_DIR/store/,
under the SHA-256 of its bytes (store/ab/ab12...). The manifest names the store and each
object; launchers that know the store fetch everything from it with plain GETs, from any
static host or CDN, without download.php; older launchers ignore it. An object in the store
never changes and stays while one of the last K published manifests names it, and at least
the grace period after the manifest stopped naming it, so a player who read a manifest just
before a publish still finds every object. OUT_DIR/.publish-versions records those manifests,
each of which is also kept in the store, for --rollback.

Channels: --channel NAME publishes GAME_DIR as the channel NAME beside the default one, into
OUT_DIR/channels/NAME/files.xml (and files.xml.sig when signed). It shares OUT_DIR/store/ and
writes nothing else: no path-named objects, no patch folders, so launchers that know nothing
of channels see only the default channel, which is published without --channel (or with
--channel default). OUT_DIR/channels.xml lists the channels with their descriptions for the
launcher, written after the channel's manifest. Each channel has its own serial.

Staged rollout: --rollout PERCENT publishes the new version to PERCENT of the installations
only. It goes into the channel's rollout.xml (+ .sig), and files.xml is written again as the
version that reached everyone, with the same new serial and rollout="PERCENT"
rollout-manifest="rollout.xml" on its root. Each installation draws a number once; a launcher
that knows rollouts takes rollout.xml when its number is below the share. Launchers that know
nothing of rollouts keep the previous version, and the default channel's path-named objects
stay that version's. Publish again with a higher share to widen the rollout; publish without
--rollout to give the new version to everyone (files.xml becomes it, rollout.xml goes).
--rollout 100 reaches every launcher that knows rollouts, but older launchers stay on the
previous version until a publish without --rollout. --rollout 0 reaches nobody yet.

Rollback: publish --rollback OUT_DIR makes the version before the current one current again
(of the default channel, or of --channel NAME): files.xml gets that version's entries with a
serial higher than any before, so signed launchers accept it; files whose content differs
from the version taken back get a new time stamp, and the default channel's path-named objects
are put back from the store before files.xml changes. During a staged rollout it ends the
rollout instead: files.xml already holds the previous version; rollout.xml goes.

Options:
  --self FILE         name the launcher executable FILE in the manifest's self entry, so that
                      launchers replace themselves with it (its object is OUT_DIR/<name>.bz2)
  --critical PATTERN  files matching PATTERN are "critical": always verified by digest
  --once PATTERN      files matching PATTERN are "once": fetched only while missing
                      (settings files the player may change)
  --keep-patches K    a changed file gets patches to its new content from its last K versions
                      (default 3; 0: no patches), each offered only where it pays: in packs a
                      patch costs no request, so it need only save --patch-min-saving bytes
                      (default 1024) and a sixty-fourth of the full object, on a file of
                      --patch-min-size bytes at least (default 4096); without packs
                      (--no-packs, --no-store) each costs a request, and the defaults are
                      32768 and 65536 with the patch under half the full object. They lie in OUT_DIR/<path>.bz2.patches/ and in the store with the
                      earlier versions' objects they start from, kept as long as they are used.
                      Launchers that know nothing of patches fetch the full object as before.
  --patch-min-size BYTES  smallest file that gets patches (see --keep-patches)
  --patch-min-saving BYTES  what a patch must save against the full object (see --keep-patches)
                      Each patch is the smaller of two kinds, both made: zstd's "patch from"
                      (at --patch-level, default 19, with long-distance matching) and a suffix
                      diff (add a diff to ranges of the earlier version, copy new bytes), which
                      wins on executables. Launchers from before the suffix diff skip that kind
                      and fetch the full object. See docs/patches.md.
  --patch-memory BYTES  ceiling on the memory patch making takes on all threads (default: half
                      the machine's memory). A suffix diff takes about 5 bytes a byte of the
                      earlier version; a file whose earlier version does not fit gets only the
                      zstd kind, and the summary says how many did.
  --patch-kinds LIST  the kinds to make: zstd, suffix or zstd,suffix (default). Launchers from
                      before the suffix diff apply only the zstd kind.
  --patch-level N     zstd's level for patches and their streams (1 to 22, default 19)
  --verbose           one line per changed file and earlier version: which kind of patch won,
                      each kind's size and what the patch saves against the full object
  --keep-versions K   keep the store's objects of the last K published manifests (default 3;
                      the current one counted)
  --grace-period SECONDS  and of every manifest replaced less than SECONDS ago (default 86400):
                      longer than the manifest may be cached plus the longest update takes
  --no-store          no store: only the path-named objects and a manifest without store
                      attributes, as for download.php alone. A store that earlier publishes
                      wrote is emptied by the two rules above as its objects expire.
                      Channels and staged rollouts need the store.
  --no-packs          no packs: the store holds each object alone, and launchers ask for every
                      small file with a request of its own (by default the objects new in a
                      version also go into packs of about 8 MiB that launchers fetch whole or
                      by ranges; launchers from before packs ignore them)
  --channel NAME      publish (or roll back) the channel NAME: 1 to 32 of a-z, 0-9, "_" and "-",
                      starting with a letter or digit; "default" is the default channel
  --channel-description TEXT  the channel's description in channels.xml (kept when not given)
  --rollout PERCENT   a staged rollout to PERCENT (0 to 100) of the installations; needs a
                      version published before without --rollout
  --rollback OUT_DIR  make the version before the current one current again (see above)
  --jobs N            compress on N threads (default: one per processor)
  --no-cache          read every file again instead of trusting OUT_DIR/.publish-cache,
                      which remembers the digests of files whose size and times did not change
  --quiet             no progress line
  --sign KEYFILE      sign the manifest with the private key in KEYFILE: every entry gets its
                      SHA-256, the manifest a serial and an expiry, and OUT_DIR/files.xml.sig
                      its signature. Launchers given the public key accept nothing else.
  --expires-days N    a signed manifest expires N days from now (default 30; 1 to 3650);
                      launchers refuse it afterwards, so publish again before then
  --unsigned          stop signing a channel that was signed: without it, a publish or a
                      rollback without --sign over a signed files.xml stops with status 2 and
                      changes nothing, since launchers given the public key would refuse every
                      unsigned manifest and stay on their version. The old signature goes.
  --new-key KEYFILE   make a new key pair: the private key goes into KEYFILE (readable by you
                      only; an existing file is never overwritten), the public key (base64)
                      is printed for brandsmith --public-key
  --public-key KEYFILE  print the public key of the private key in KEYFILE
  --help              this text

PATTERN is matched against a file's whole path relative to GAME_DIR, with "/" between folders:
  *        any characters within one folder or file name   ("*.cfg": .cfg files at the top)
  **       any characters, "/" included ("**/*.cfg": at any depth; "**/" may match no folder)
  ?        one character other than "/"
  [a-z]    one character of the set; [!a-z] one character not in it
  \c       the character c itself
Quote patterns so that the shell does not expand them: --once 'config/*.ini'.

Publish refuses, and writes nothing, when GAME_DIR holds a symbolic link that leads out of it,
a name that the manifest cannot carry (control characters, invalid UTF-8, "\" or "*", a path
over 4094 bytes), two names that differ only in letter case, a file at its top named like the
launcher's self-update script (update.sh, or update.bat in any letter case), or anything other
than files, folders and links to them.

Exit status: 0 published, 1 refused or failed, 2 wrong usage (also: an invalid channel name,
--rollout on a first publish, no earlier version to roll back to or its objects gone, no
--sign over a signed channel without --unsigned).
)";

// State of the progress line, handed to Publish as an untyped pointer and turned back into a Line
// by ShowProgress. It must outlive the Publish call.
struct Line {
    bool terminal = false;
    std::chrono::steady_clock::time_point last{};
};

// Sizes for messages in decimal units, not powers of 1024: 999 gives "999 B", 1536 gives "1.5 KB"
// and 2500000000 gives "2.50 GB". The largest 64-bit value still fits the buffer.
std::string Bytes(uint64_t n)
{
    char buf[32];
    if (n >= 1000000000) std::snprintf(buf, sizeof buf, "%.2f GB", n / 1e9);
    else if (n >= 1000000) std::snprintf(buf, sizeof buf, "%.1f MB", n / 1e6);
    else if (n >= 1000) std::snprintf(buf, sizeof buf, "%.1f KB", n / 1e3);
    else std::snprintf(buf, sizeof buf, "%" PRIu64 " B", n);
    return buf;
}

// Callback given to Publish. It redraws one line on standard error, leaving standard output to the
// summary.
void ShowProgress(void* context, const PublishProgress& p)
{
    auto* line = static_cast<Line*>(context);
    // Without a terminal nothing is printed, so logs get no control sequences.
    if (!line->terminal) return;
    // A total of zero bytes shows 100% instead of dividing by zero. Otherwise the share is rounded
    // down: 2 of 3 bytes gives 200 / 3 = 66.
    const int percent = p.totalBytes ? static_cast<int>(p.doneBytes * 100 / p.totalBytes) : 100;
    // The carriage return and the erase sequence wipe the previous text first, so a shorter line
    // leaves no remains of a longer one.
    std::fprintf(stderr, "\r\033[K%3d%%  %zu/%zu files  %s of %s", percent, p.doneFiles, p.totalFiles,
                 Bytes(p.doneBytes).c_str(), Bytes(p.totalBytes).c_str());
    std::fflush(stderr);
}

// Ends the program with status 2, the status for wrong usage. Callers rely on it not returning:
// NumberIn and the value lambda go straight on with input they take as valid. std::exit does not
// unwind the caller's locals, so this belongs to the checks made before any publishing work
// starts.
[[noreturn]] void UsageError(const std::string& text)
{
    std::fprintf(stderr, "publish: %s\nTry 'publish --help'.\n", text.c_str());
    std::exit(2);
}

// Reads a whole decimal number from low to high, both included, or ends through UsageError. The
// option's name serves only the message.
long NumberIn(const std::string& option, const std::string& v, long low, long high)
{
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // *end catches trailing text ("12x" stops at the x) and v.empty() catches a missing number,
    // for which strtol would return 0. A number too large for long comes back as LONG_MAX and
    // fails the range check, since the limits used here lie below that.
    if (v.empty() || *end || n < low || n > high)
        UsageError(option + " needs a number from " + std::to_string(low) + " to " + std::to_string(high));
    return n;
}

// What the command line said. Options for publishing go straight into the options member; the rest
// steers main's choice of command and the checks in each command, since parsing itself does not
// look at how options combine.
struct CommandLine {
    PublishOptions options;
    std::vector<std::string> positional;
    bool help = false;
    bool quiet = false;
    bool verbose = false;
    // Empty means the option was not given. The first two select KeyCommand, the third is the path
    // LoadSigningKey reads.
    std::string newKey, showKey, signKey;
    // Records that --expires-days was typed, so that the commands can refuse it without --sign
    // even when the number equals the default.
    bool expiresGiven = false;
    std::optional<std::string> rollback;   // OUT_DIR of --rollback
};

// The options, in any order; wrong usage ends the program with status 2. Parsing
// stops at --help.
CommandLine ParseArguments(int argc, char** argv)
{
    CommandLine c;
    PublishOptions& options = c.options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it. Whatever stands there
        // is taken, even if it starts with a dash: in --self --quiet the file is named "--quiet".
        // The loop's own ++i then goes on behind the value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            // Returns at once, so arguments after --help are not checked; a mistake before it has
            // already ended the program.
            c.help = true;
            return c;
        } else if (arg == "--self") {
            options.selfFile = value();
        } else if (arg == "--critical") {
            // Patterns add up over repeated options, while a single-valued option given twice
            // keeps the last value.
            options.critical.push_back(value());
        } else if (arg == "--once") {
            options.once.push_back(value());
        } else if (arg == "--jobs") {
            options.jobs = static_cast<unsigned>(NumberIn(arg, value(), 1, 1024));
        } else if (arg == "--new-key") {
            c.newKey = value();
        } else if (arg == "--public-key") {
            c.showKey = value();
        } else if (arg == "--sign") {
            c.signKey = value();
        } else if (arg == "--unsigned") {
            options.dropSigning = true;
        } else if (arg == "--expires-days") {
            options.expiresDays = static_cast<int>(NumberIn(arg, value(), 1, 3650));
            c.expiresGiven = true;
        } else if (arg == "--keep-patches") {
            options.keepPatches = static_cast<int>(NumberIn(arg, value(), 0, 100));
        } else if (arg == "--patch-min-size") {
            options.patchMinSize = static_cast<uint64_t>(NumberIn(arg, value(), 0, 1L << 40));
        } else if (arg == "--patch-min-saving") {
            options.patchMinSaving = static_cast<uint64_t>(NumberIn(arg, value(), 0, 1L << 40));
        } else if (arg == "--keep-versions") {
            // At least 1, since the current manifest counts as one of the versions kept.
            options.keepVersions = static_cast<int>(NumberIn(arg, value(), 1, 1000));
        } else if (arg == "--grace-period") {
            options.gracePeriod = NumberIn(arg, value(), 0, 3650L * 86400);
        } else if (arg == "--channel") {
            options.channel = value();
            // The name is checked here, before it becomes part of a folder's path. "default"
            // passes and stays as typed, so later code has to compare with DefaultChannelName as
            // well as with the empty name.
            if (const std::string why = WhyChannelNameInvalid(options.channel); !why.empty())
                UsageError("\"" + options.channel + "\" cannot name a channel: " + why);
        } else if (arg == "--channel-description") {
            options.channelDescription = value();
        } else if (arg == "--rollout") {
            // 0 is a valid share, so later checks test whether a rollout was given, not whether it
            // is above zero.
            options.rollout = static_cast<int>(NumberIn(arg, value(), 0, 100));
        } else if (arg == "--rollback") {
            c.rollback = value();
        } else if (arg == "--no-store") {
            options.store = false;
        } else if (arg == "--no-packs") {
            options.packs = false;
        } else if (arg == "--no-cache") {
            options.useStatCache = false;
        } else if (arg == "--quiet") {
            c.quiet = true;
        } else if (arg == "--verbose") {
            c.verbose = true;
        } else if (arg == "--patch-memory") {
            // At least 1 MiB (1 << 20). Zero cannot be asked for here; PrintPatchSummary reads it
            // as the default ceiling.
            options.patchMemory = static_cast<uint64_t>(NumberIn(arg, value(), 1 << 20, 1L << 50));
        } else if (arg == "--patch-kinds") {
            // Commas around the list let each kind be looked up as a whole word: "zstd" becomes
            // ",zstd,", while "suffixes" becomes ",suffixes," and does not match ",suffix,". The
            // order of the kinds does not matter.
            const std::string kinds = "," + value() + ",";
            // Both flags are set from the list, so a kind left out is switched off even if it was
            // on by default or through an earlier --patch-kinds.
            options.patchKinds.zstd = kinds.find(",zstd,") != std::string::npos;
            options.patchKinds.suffix = kinds.find(",suffix,") != std::string::npos;
            if (!options.patchKinds.zstd && !options.patchKinds.suffix)
                UsageError("--patch-kinds takes zstd, suffix or zstd,suffix");
        } else if (arg == "--patch-level") {
            options.patchLevel = static_cast<int>(NumberIn(arg, value(), 1, 22));
        } else if (arg == "--") {
            // Behind "--" everything is positional, which lets a folder's name start with a dash.
            // The inner loop uses up i, so the outer loop ends too.
            for (++i; i < argc; ++i) c.positional.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and counts as positional.
            UsageError("unknown option " + arg);
        } else {
            c.positional.push_back(arg);
        }
    }
    return c;
}

// publish --new-key KEYFILE, publish --public-key KEYFILE: the public key on standard output.
int KeyCommand(const CommandLine& c)
{
    // With both given, the choice below would silently follow --new-key.
    if (!c.newKey.empty() && !c.showKey.empty()) UsageError("--new-key and --public-key go alone");
    // Refuses what belongs to the other commands before a key file is created or read.
    if (!c.positional.empty() || !c.signKey.empty() || c.expiresGiven || c.rollback)
        UsageError("--new-key and --public-key go alone");
    try {
        // main calls this only with at least one of the two names set, so an empty newKey means
        // --public-key.
        const KeyPair pair = c.newKey.empty() ? LoadKeyFile(c.showKey) : CreateKeyFile(c.newKey);
        // The public key alone goes to standard output, so a script can capture it; errors go to
        // standard error.
        std::printf("%s\n", PublicKeyText(pair.publicKey).c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "publish: %s\n", e.what());
        return 1;
    }
}

// Zero means that no patch was kept. A nonzero kind other than SuffixDiff reads as zstd, so a
// further PatchKind needs a case here and in the count of PrintPatchSummary.
const char* KindName(int kind)
{
    return kind == static_cast<int>(PatchKind::SuffixDiff) ? "suffix diff" : kind ? "zstd" : "none";
}

// One line per file and base: which kind won and what it saved.
void PrintPatchNotes(const PublishSummary& s)
{
    for (const PatchNote& n : s.patchNotes) {
        std::string sizes;
        // For a patch taken over from an earlier publish the sizes of the two kinds are not shown.
        if (n.reused) sizes = "reused from an earlier publish";
        else
            sizes = "zstd " + (n.zstdBytes ? Bytes(n.zstdBytes) : std::string("-")) + ", suffix diff " +
                    (n.suffixSkipped ? std::string("not tried (memory ceiling)")
                                     : n.suffixBytes ? Bytes(n.suffixBytes) : std::string("-"));
        // The subtraction relies on a kept patch being smaller than its object: 100000 - 20000
        // prints as "saves 80.0 KB of the 100.0 KB object". The base is named by the first 8 hex
        // digits of its MD5, which are its first 4 bytes.
        if (n.kind)
            std::printf("patch %s from %s: %s, %s, saves %s of the %s object (%s)\n", n.path.c_str(),
                        Md5Hex(n.base).substr(0, 8).c_str(), KindName(n.kind), Bytes(n.patchBytes).c_str(),
                        Bytes(n.objectBytes - n.patchBytes).c_str(), Bytes(n.objectBytes).c_str(), sizes.c_str());
        else
            std::printf("patch %s from %s: none saves enough of the %s object (%s)\n", n.path.c_str(),
                        Md5Hex(n.base).substr(0, 8).c_str(), Bytes(n.objectBytes).c_str(), sizes.c_str());
    }
}

// Counts the notes by outcome. Each note falls under exactly one of suffix, zstd and none; reused
// and skipped are counted beside that, so a reused suffix diff appears under both headings and the
// printed numbers need not add up to the number of notes.
void PrintPatchSummary(const PublishSummary& s, const PublishOptions& options)
{
    size_t suffix = 0, zstd = 0, reused = 0, none = 0, skipped = 0;
    uint64_t saved = 0;
    for (const PatchNote& n : s.patchNotes) {
        (n.kind == static_cast<int>(PatchKind::SuffixDiff) ? suffix : n.kind ? zstd : none) += 1;
        reused += n.reused;
        skipped += n.suffixSkipped;
        // Only a kept patch saves anything, so notes of kind zero are left out of the sum.
        if (n.kind) saved += n.objectBytes - n.patchBytes;
    }
    std::printf("Patches: %zu written (%s): %zu suffix diff, %zu zstd, %zu reused; %zu without one; saved %s "
                "against the full objects\n",
                s.patchesWritten, Bytes(s.patchBytesWritten).c_str(), suffix, zstd, reused, none, Bytes(saved).c_str());
    // Shown only if the ceiling had an effect. A patchMemory of zero stands for the default, so
    // the ceiling printed is then the one DefaultPatchMemory returns.
    if (skipped)
        std::printf("Patches: %zu earlier versions too large for a suffix diff under the memory ceiling of %s "
                    "(--patch-memory): zstd only\n",
                    skipped, Bytes(options.patchMemory ? options.patchMemory : DefaultPatchMemory()).c_str());
}

// Reports a successful publish on standard output. Lines about the store, packs, channel, rollout
// and signature appear only when there is something to say; the line about files and the first one
// about patches are always there.
void PrintSummary(const PublishSummary& s, const PublishOptions& options)
{
    // Signing is judged by the key that LoadSigningKey put into the options, not by the text of
    // --sign.
    const bool signedPublish = options.signingKey.has_value();
    std::printf("Published %zu files (%s, %s compressed)%s: %zu changed or new (%s), %zu removed, "
                "manifest %s, in %.2f s\n",
                s.files, Bytes(s.contentBytes).c_str(), Bytes(s.objectBytes).c_str(),
                !s.self ? "" : s.selfWritten ? " and the launcher (changed)" : " and the launcher", s.written,
                Bytes(s.writtenContentBytes).c_str(), s.removed, s.manifestChanged ? "updated" : "unchanged",
                s.seconds);
    PrintPatchSummary(s, options);
    if (s.storeAdded || s.storeRemoved)
        std::printf("Store: %zu objects added (%zu linked, %zu copied), %zu removed\n", s.storeAdded, s.storeLinked,
                    s.storeCopied, s.storeRemoved);
    if (s.packsAdded)
        std::printf("Packs: %zu added (%s)\n", s.packsAdded, Bytes(s.packBytesAdded).c_str());
    // Both the empty name and "default" mean the default channel, which gets no line.
    if (!options.channel.empty() && options.channel != DefaultChannelName)
        std::printf("Channel: %s\n", options.channel.c_str());
    // Tests that a rollout was given, so a share of 0 is reported as well.
    if (options.rollout)
        std::printf("Staged rollout: %d%% of the installations take the new version (%s)\n", *options.rollout,
                    RolloutManifestName);
    if (signedPublish)
        std::printf("Signed: serial %llu, expires %s\n", static_cast<unsigned long long>(s.serial), s.expires.c_str());
}

// The key of --sign, loaded before anything is written; false when it cannot be.
bool LoadSigningKey(const CommandLine& c, std::optional<KeyPair>& key)
{
    // A missing --sign is no error: the key stays unset and the caller goes on without one.
    if (c.signKey.empty()) return true;
    try {
        std::string warning;
        key = LoadKeyFile(c.signKey, &warning);
        // A key that others can read is only warned about; the command goes on.
        if (!warning.empty()) std::fprintf(stderr, "publish: warning: %s\n", warning.c_str());
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "publish: %s; nothing was published\n", e.what());
        // Both callers then return status 1 without having called Publish or Rollback.
        return false;
    }
}

// Prints each problem that a refused publish or rollback collected, then passes on the status
// stored in the error, so the code that threw decides between failure (1) and wrong usage (2).
int Stopped(const PublishError& e)
{
    std::fprintf(stderr, "publish: stopped:\n");
    for (const auto& p : e.problems) std::fprintf(stderr, "  %s\n", p.c_str());
    return e.exitStatus;
}

// publish --rollback OUT_DIR [--channel NAME] [--sign KEYFILE [--expires-days N]].
int RollbackCommand(const CommandLine& c)
{
    const PublishOptions& o = c.options;
    if (!c.positional.empty()) UsageError("--rollback takes OUT_DIR alone, not a game folder");
    if (c.expiresGiven && c.signKey.empty()) UsageError("--expires-days goes with --sign");
    if (o.dropSigning && !c.signKey.empty()) UsageError("--unsigned and --sign exclude each other");
    // These options describe a new version and have nothing to act on, since a rollback brings
    // back entries already published; they are refused instead of being silently ignored.
    if (o.rollout || o.channelDescription || !o.selfFile.empty() || !o.critical.empty() || !o.once.empty() ||
        !o.store)
        UsageError("--rollback goes only with --channel, --sign, --expires-days and --unsigned");
    // Rollback takes an options type of its own, so a setting it should honour has to be copied
    // here by hand.
    RollbackOptions options;
    options.outDir = *c.rollback;
    options.channel = o.channel;
    options.expiresDays = o.expiresDays;
    options.dropSigning = o.dropSigning;
    // The key is loaded before Rollback runs, so an unreadable key file changes nothing.
    if (!LoadSigningKey(c, options.signingKey)) return 1;
    try {
        const RollbackSummary s = Rollback(options);
        // ChannelTitle knows the default channel only by the empty name, so "default" is mapped to
        // it first.
        const std::string title = ChannelTitle(o.channel == DefaultChannelName ? std::string() : o.channel);
        // A rollback during a staged rollout only ends that rollout, so this message leaves out
        // the counts of files restamped and put back.
        if (s.endedRollout)
            std::printf("Rolled back %s: the staged rollout ended, %zu files as before it\n", title.c_str(), s.files);
        else
            std::printf("Rolled back %s to the version before: %zu files, %zu of them with a new time stamp, "
                        "%zu objects put back\n",
                        title.c_str(), s.files, s.restamped, s.placed);
        if (options.signingKey)
            std::printf("Signed: serial %llu, expires %s\n", static_cast<unsigned long long>(s.serial),
                        s.expires.c_str());
        return 0;
    } catch (const PublishError& e) {
        // Caught ahead of std::exception, so that the whole list of problems and the error's own
        // status are used.
        return Stopped(e);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "publish: %s\n", e.what());
        return 1;
    }
}

// publish GAME_DIR OUT_DIR [...]: the key first, then the publish with its progress line.
int PublishCommand(CommandLine& c)
{
    // Filled in place, hence the parameter that is not const: the key and both folders are added
    // before Publish reads the options.
    PublishOptions& options = c.options;
    // Wrong combinations end in these checks with status 2, before the key is read or a folder
    // touched.
    if (c.positional.size() != 2) UsageError("needs GAME_DIR and OUT_DIR");
    if (c.expiresGiven && c.signKey.empty()) UsageError("--expires-days goes with --sign");
    if (options.dropSigning && !c.signKey.empty()) UsageError("--unsigned and --sign exclude each other");
    // The default channel is not listed in channels.xml, so a description for it would have no
    // place to go.
    if (options.channelDescription && (options.channel.empty() || options.channel == DefaultChannelName))
        UsageError("--channel-description goes with --channel NAME (not the default channel)");
    // A named channel gets no path-named objects, only those in the store; without the store its
    // manifest would name nothing that can be fetched.
    if (!options.store && !options.channel.empty() && options.channel != DefaultChannelName)
        UsageError("--channel needs the store: it cannot go with --no-store");
    // During a rollout the path-named objects stay those of the previous version, so the new
    // version's files can come only from the store.
    if (!options.store && options.rollout) UsageError("--rollout needs the store: it cannot go with --no-store");
    if (!LoadSigningKey(c, options.signingKey)) return 1;
    options.gameDir = c.positional[0];
    options.outDir = c.positional[1];

    Line line;
    // The line is drawn with control sequences, so it needs a terminal and no --quiet. Standard
    // error is tested because that is where ShowProgress writes.
    line.terminal = !c.quiet && isatty(STDERR_FILENO);
    try {
        const PublishSummary s = Publish(options, ShowProgress, &line);
        // Wipes the progress line before the summary; the handlers below do the same, or their
        // message would be appended to it.
        if (line.terminal) std::fputs("\r\033[K", stderr);
        if (c.verbose) PrintPatchNotes(s);
        PrintSummary(s, options);
        return 0;
    } catch (const PublishError& e) {
        if (line.terminal) std::fputs("\r\033[K", stderr);
        return Stopped(e);
    } catch (const std::exception& e) {
        if (line.terminal) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "publish: %s\n", e.what());
        return 1;
    }
}

} // namespace

// Parses first, then runs a single command and returns its exit status.
int main(int argc, char** argv)
{
    CommandLine c = ParseArguments(argc, argv);
    if (c.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    // Checked before --rollback, so that KeyCommand sees a mix of the two and refuses it.
    if (!c.newKey.empty() || !c.showKey.empty()) return KeyCommand(c);
    if (c.rollback) return RollbackCommand(c);
    return PublishCommand(c);
}
