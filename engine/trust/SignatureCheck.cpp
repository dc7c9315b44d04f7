// The update run's side of signed updates: fetching "files.xml.sig", checking
// the manifest's signature (while it arrives, or once it is in), refusing a
// manifest that fails a check, and recording the serial of one that passes.
#include "trust/SignatureCheck.h"

#include "install/Channel.h"
#include "install/RecordFile.h"
#include "run/DownloaderThread.h"
#include "trust/SerialFile.h"

#include "trust/ManifestTrust.h"
#include "MessageBox.h"
#include "Platform.h"
#include "Text.h"
#include "fetch/SmallBody.h"
#include "trust/TrustTexts.h"
#include "trust/UtcTime.h"

#include <curl/curl.h>

// A signature file holds a few lines; anything longer is not one.
constexpr size_t SignatureFileLimit = 16384;

std::optional<std::u16string> FetchSignature(TransferState& transfer, const RunSettings& settings,
                                            std::vector<SignatureBytes>& signatures, std::vector<PublicKey>& keys)
{
    const std::optional<std::vector<PublicKey>> parsedKeys = ParsePublicKeys(settings.publicKeys);
    if (!parsedKeys)
        return trust_texts::KeyInvalid;
    keys = *parsedKeys;

    // From where the manifest comes: a mirror signs with the same keys.
    transfer.address = transfer.addresses.Origin() + transfer.manifestName + ".sig";
    const SmallBody body = FetchSmallBody(transfer.handle, transfer.address, SignatureFileLimit, settings.maxSpeed);
    if (body.tooLong)
        return trust_texts::SignatureMalformed; // longer than any signature file
    // An error page is no signature file, however it is worded.
    if (!body.Ok() || body.bytes.empty())
        return trust_texts::SignatureMissing;
    auto parsed = ParseSignatureFile(body.bytes);
    if (!parsed)
        return trust_texts::SignatureMalformed;
    signatures = std::move(*parsed);
    return std::nullopt;
}

std::optional<std::u16string> CheckSealAndRecord(const ManifestSeal& seal, const std::u16string& gamePath,
                                                 const std::string& channel, std::optional<int64_t> serverNow)
{
    const std::string path = BesideDataFile(Platform().LauncherFolder(), gamePath, ChannelSerialName(channel).c_str());
    const SerialRecord record = ReadSerialFile(path);
    if (record.damaged)
        return trust_texts::StateDamaged + Utf8ToUtf16(path) + trust_texts::StateDamagedEnd;
    uint64_t serial = 0;
    if (auto refusal = RefuseSeal(seal, record.serial, UtcNow(), serial, serverNow))
        return refusal;
    if (serial > record.serial)
        WriteSerialFile(path, serial);
    return std::nullopt;
}

void TDownloaderThread::StartStreamedCheck()
{
    // What goes wrong here is told after the manifest transfer, by the check that
    // fetches the signature again, so that a run fails as it always has.
    std::vector<SignatureBytes> signatures;
    std::vector<PublicKey> keys;
    if (!FetchSignature(transfer, settings, signatures, keys) && !keys.empty())
        transfer.streamedCheck = std::make_unique<StreamedVerification>(signatures.front(), keys.front());
}

TDownloaderThread::ManifestRead TDownloaderThread::ParseSignedManifest(FileSet& entries, File& self,
                                                                       ManifestSeal& seal)
{
    const bool streamedPassed = transfer.streamedCheck && transfer.streamedCheck->Final();
    transfer.streamedCheck.reset();
    if (!streamedPassed) {
        // Another key (a rotation), the previous manifest's signature, or a
        // publish between the two requests: the signature file came before the
        // manifest, so it may be older than it. Fetched again, it signs whatever
        // manifest came, since publish renames it into place first (see
        // tools/publish/Publish.h); every signature is tried with every key.
        std::vector<SignatureBytes> signatures;
        std::vector<PublicKey> keys;
        if (auto refusal = FetchSignature(transfer, settings, signatures, keys)) {
            RefuseManifest(*refusal);
            return ManifestRead::Refused;
        }
        if (!VerifyAny(*transfer.manifestBuffer, signatures, keys)) {
            RefuseManifest(trust_texts::SignatureWrong);
            return ManifestRead::Refused;
        }
    }
    // Nothing is parsed before the check passed; the parse then takes the received
    // bytes over and rewrites them in place, without a copy of a manifest that may
    // be megabytes long.
    const ManifestResult result =
        ReadManifest(std::move(*transfer.manifestBuffer), entries, self, &seal, &transfer.addresses.store,
                     &transfer.rollout, &transfer.addresses.packs);
    if (!result.ok)
        MessageBox(result.text, result.caption, MsgIcon::Error);
    return result.ok ? ManifestRead::Parsed : ManifestRead::Unreadable;
}

void TDownloaderThread::RefuseManifest(const std::u16string& reason)
{
    // Ends like a failed fetch: the reason, then the failed status; the launcher ends.
    report.SetStatusTag(TextIndex(TextId::UpdateFailed));
    MessageBox(reason + trust_texts::NothingChanged, trust_texts::Caption, MsgIcon::Error);
    report.SetStatus(TextId::UpdateFailed);
    report.Report();
    transfer.ReleaseHandle();
}
