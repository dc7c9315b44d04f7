// Which manifest a run follows, and what it leaves behind it. The channel's
// manifest comes first; when it offers a rollout and this installation's number
// is in the share, the rolled-out manifest beside it is fetched and checked the
// same way (signature, serial, paths) and followed instead. A launcher that knows
// nothing of rollouts follows the channel's manifest, whose version every
// installation outside the share keeps.
#include "run/DownloaderThread.h"

#include "install/RolloutNumber.h"
#include "fetch/ProxyAddress.h"
#include "fetch/SmallBody.h"
#include "fetch/TransferSeam.h"
#include "manifest/PathConfinement.h"
#include "run/CompletenessMark.h"
#include "run/EngineTexts.h"
#include "trust/SignatureCheck.h"

#include "CredentialStore.h"
#include "MessageBox.h"
#include "ProxySignIn.h"
#include "Platform.h"
#include "Text.h"

std::optional<RunOutcome> TDownloaderThread::TakeManifest(FileSet& entries, File& self, Sha256Digest& digest)
{
    const std::string folder = ChannelFolder(settings.channel);
    transfer.manifestName = folder + "files.xml";
    if (std::optional<RunOutcome> ended = TakeOneManifest(entries, self, digest))
        return ended;
    const ManifestRollout rollout = transfer.rollout;
    if (!rollout.Offered())
        return std::nullopt;
    const int number = RolloutNumber(RolloutNumberPath(Platform().LauncherFolder(), settings.gamePath));
    if (!InRollout(number, rollout.percent))
        return std::nullopt;
    transfer.manifestName = folder + rollout.manifest;
    std::optional<RunOutcome> ended = TakeOneManifest(entries, self, digest);
    // A rolled-out version offers no further rollout of its own.
    transfer.rollout = {};
    return ended;
}

TDownloaderThread::ManifestFetched TDownloaderThread::SignInToProxy()
{
    // A player who typed wrong ones twice more is better told what to check.
    constexpr int Asks = 3;
    ManifestFetched fetched = ManifestFetched::ProxyRefused;
    for (int asked = 0; fetched == ManifestFetched::ProxyRefused && asked < Asks; ++asked) {
        const std::string proxy = transfer.refusingProxy;
        if (proxy.empty() || Terminated())
            break;
        const int language = report.Texts() ? report.Texts()->LanguageBase() : 0;
        const std::optional<StoredCredentials> typed =
            AskProxySignIn(ProxySignInTexts(language, Utf8ToUtf16(ProxyHostPort(proxy)), asked > 0));
        if (!typed)
            break;
        UseProxyCredentials(proxy, *typed);
        fetched = FetchManifest();
        // Those the proxy let through; a proxy that could not be reached took none.
        if (fetched != ManifestFetched::ProxyRefused && fetched != ManifestFetched::Unreachable)
            KeepStoredCredentials(ProxyCredentialsName(proxy), *typed);
    }
    return fetched;
}

std::optional<RunOutcome> TDownloaderThread::TakeOneManifest(FileSet& entries, File& self, Sha256Digest& digest)
{
    // With public keys the signature comes first, so that the manifest is
    // checked as it arrives.
    entry.checkSha256 = !settings.publicKeys.empty();
    ManifestFetched fetched = FetchManifest();
    if (fetched == ManifestFetched::ProxyRefused)
        fetched = SignInToProxy();
    if (fetched != ManifestFetched::Fetched && Terminated())
        return StoppedEarly();
    if (fetched != ManifestFetched::Fetched) {
        const bool signIn = fetched == ManifestFetched::SignIn;
        const std::u16string why =
            signIn ? SignInText(report.Texts() ? report.Texts()->LanguageBase() : 0) : std::u16string(OfflineText);
        // A folder that the last run left whole can be played without the server.
        if ((fetched == ManifestFetched::Unreachable || signIn) && !settings.requireUpdate &&
            FolderComplete(Platform().LauncherFolder(), settings.gamePath)) {
            report.ui.SetStatusText(why);
            report.Report();
            return Closing(RunEnd::Offline, why);
        }
        if (fetched == ManifestFetched::ProxyRefused) {
            MessageBox(ProxyRefusedText, ProxyRefusedCaption, MsgIcon::Error);
            report.SetStatusTag(TextIndex(TextId::UpdateFailed));
            report.SetStatus(TextId::UpdateFailed);
            report.Report();
            return Closing(RunEnd::Failed, ProxyRefusedText);
        }
        if (signIn) {
            MessageBox(why, SignInCaption, MsgIcon::Warning);
            report.SetStatusTag(0);
            report.ui.SetStatusText(why);
            report.Report();
            return Closing(RunEnd::Failed, why);
        }
        report.FailureReport();
        return Closing(RunEnd::Failed);
    }
    // The manifest is in: status, speed and progress labels are cleared.
    report.ui.SetStatusText(u"").SetSpeedText(u"");
    report.SetProgressLabelsVisible(false);
    report.Report();

    // What the install record compares with the next manifest.
    digest = Sha256Of(*transfer.manifestBuffer);
    // With public keys, nothing of the manifest is shown or used before its
    // exact bytes passed the signature check.
    ManifestSeal seal;
    bool parsed = false;
    if (entry.checkSha256) {
        const ManifestRead read = ParseSignedManifest(entries, self, seal);
        if (read == ManifestRead::Refused)
            return RunOutcome{RunEnd::Refused, {}};
        parsed = read == ManifestRead::Parsed;
    } else {
        // Nothing reads the received bytes after the parse, which takes them over.
        const ManifestResult result = ReadManifest(std::move(*transfer.manifestBuffer), entries, self, nullptr,
                                                   &transfer.addresses.store, &transfer.rollout,
                                                   &transfer.addresses.packs);
        if (!result.ok)
            MessageBox(result.text, result.caption, MsgIcon::Error);
        parsed = result.ok;
    }
    transfer.manifestBuffer = std::make_unique<std::string>();
    if (!parsed)
        return Closing(RunEnd::Failed);
    // A path that leaves the game folder, or names one of the launcher's own
    // files, must be refused before anything is written.
    try {
        CheckPathsConfined(entries, self, &settings.gamePath);
    } catch (const std::exception& e) {
        const std::u16string why = Utf8ToUtf16(e.what());
        MessageBox(why, u"Error", MsgIcon::Error);
        return Closing(RunEnd::Failed, why);
    }
    // Serial, expiry and digests, before any entry is used.
    if (entry.checkSha256) {
        if (auto refusal = CheckSealAndRecord(seal, settings.gamePath, settings.channel, transfer.manifestGate.serverTime)) {
            RefuseManifest(*refusal);
            return RunOutcome{RunEnd::Refused, *refusal};
        }
    }
    return std::nullopt;
}

// The channel list holds a line per channel; anything larger is not one.
constexpr size_t ChannelListLimit = 1 << 20;

void TDownloaderThread::ListChannels()
{
    if (!channelsListed || !transfer.handle)
        return;
    transfer.address = transfer.addresses.Origin() + "channels.xml";
    SmallBody list = FetchSmallBody(transfer.handle, transfer.address, ChannelListLimit, settings.maxSpeed);
    // A server without channels answers 404: the menu then offers the default only.
    if (list.Ok())
        channelsListed(ReadChannelList(std::move(list.bytes)));
}
