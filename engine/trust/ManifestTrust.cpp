/*
 * Judges what a manifest's seal says once the manifest has been parsed, and turns configured key
 * texts and decimal serials into values. RefuseSeal checks serial, rollback, expiry and missing
 * SHA-256 in that order, and the first failure decides the text shown. No state is kept here: the
 * caller passes in the highest accepted serial and stores the new one.
 */
#include "trust/ManifestTrust.h"

#include "Text.h"
#include "trust/TrustTexts.h"
#include "trust/UtcTime.h"

namespace {

std::u16string Number(uint64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// "3 days", "1 day and 5 hours": a clock a day or more off, in the words a player reads.
std::u16string HowLong(int64_t seconds)
{
    // Minutes are dropped: 104400 seconds leave 18000 after one day, giving "1 day and 5 hours".
    const auto days = static_cast<uint64_t>(seconds / (24 * 60 * 60));
    const auto hours = static_cast<uint64_t>(seconds % (24 * 60 * 60) / (60 * 60));
    std::u16string text = Number(days) + (days == 1 ? u" day" : u" days");
    if (hours != 0)
        text += u" and " + Number(hours) + (hours == 1 ? u" hour" : u" hours");
    return text;
}

} // namespace

// One bad text refuses the whole list, while an empty list gives an empty vector.
std::optional<std::vector<PublicKey>> ParsePublicKeys(const std::vector<std::string>& texts)
{
    std::vector<PublicKey> keys;
    for (const std::string& text : texts) {
        const std::optional<PublicKey> key = ParsePublicKey(text);
        if (!key)
            return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

std::optional<uint64_t> ParseSerial(std::string_view text)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps: after 1844674407370955161 a final 5 still
        // fits, a 6 is refused.
        if (v > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

std::optional<std::u16string> RefuseSeal(const ManifestSeal& seal, uint64_t highestAccepted, int64_t now,
                                         uint64_t& serial, std::optional<int64_t> serverNow)
{
    const std::optional<uint64_t> offered = seal.serial ? ParseSerial(*seal.serial) : std::nullopt;
    if (!offered)
        return trust_texts::SerialMissing;
    // The same serial again is the same manifest fetched again.
    if (*offered < highestAccepted)
        return trust_texts::Rollback + Number(*offered) + trust_texts::RollbackOf + Number(highestAccepted) + u").";
    const std::optional<int64_t> expires = seal.expires ? ParseUtcText(*seal.expires) : std::nullopt;
    if (!expires)
        return trust_texts::ExpiryMissing;
    if (now >= *expires) {
        constexpr int64_t day = 24 * 60 * 60;
        // The server's time only changes the wording; the manifest is refused either way.
        if (serverNow && *serverNow < *expires && now - *serverNow > day)
            return trust_texts::ClockOff + HowLong(now - *serverNow) + trust_texts::ClockShows +
                   Utf8ToUtf16(UtcText(now)) + trust_texts::ClockServer + Utf8ToUtf16(UtcText(*serverNow)) +
                   trust_texts::ClockValidUntil + Utf8ToUtf16(*seal.expires) + trust_texts::ClockEnd;
        return trust_texts::Expired + Utf8ToUtf16(*seal.expires) + trust_texts::ExpiredEnd;
    }
    if (seal.withoutSha256)
        return trust_texts::Sha256Missing + *seal.withoutSha256 + u"\".";
    // Written only after the last check, so a refusal leaves the caller's value untouched.
    serial = *offered;
    return std::nullopt;
}
