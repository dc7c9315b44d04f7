/*
 * Carries progress from a worker to the window and formats the numbers shown there. Setters
 * collect values and raise flags; ApplyUiState later hands the flagged ones to the controls that
 * exist and lowers the flags. The text functions keep no state: they turn byte counts and rates
 * into strings, with decimal units (1 MB is 1,000,000 bytes).
 */
#include "run/Progress.h"

#include <cmath>
#include <cstdio>

// A setter raises its flag even when the value is unchanged, and a second call before the next
// apply overwrites the first, so only the latest value reaches the window.
UiState& UiState::SetFilePosition(int64_t v) { filePosition = v; filePositionDirty = true; return *this; }
UiState& UiState::SetFileMax(int64_t v) { fileMax = v; fileMaxDirty = true; return *this; }
UiState& UiState::SetTotalPosition(int64_t v) { totalPosition = v; totalPositionDirty = true; return *this; }
UiState& UiState::SetTotalMax(int64_t v) { totalMax = v; totalMaxDirty = true; return *this; }
UiState& UiState::SetStatusText(const std::u16string& v) { statusText = v; statusDirty = true; return *this; }
UiState& UiState::SetSizeText(const std::u16string& v) { sizeText = v; sizeDirty = true; return *this; }
UiState& UiState::SetSpeedText(const std::u16string& v) { speedText = v; speedDirty = true; return *this; }
UiState& UiState::SetPercentText(const std::u16string& v) { percentText = v; percentDirty = true; return *this; }

// Each flag is lowered even when its control is missing, so that change is dropped and not kept
// for later. The caller must keep setters from running at the same time, as nothing here locks.
void ApplyUiState(UiState& ui, const DownloadSettings& controls, ITaskbar* taskbar)
{
    if (ui.filePositionDirty) {
        ui.filePositionDirty = false;
        if (controls.fileBar)
            controls.fileBar->SetPosition(ui.filePosition);
    }
    if (ui.fileMaxDirty) {
        ui.fileMaxDirty = false;
        if (controls.fileBar)
            controls.fileBar->SetMax(ui.fileMax);
    }
    if (ui.totalPositionDirty) {
        ui.totalPositionDirty = false;
        if (controls.totalBar) {
            controls.totalBar->SetPosition(ui.totalPosition);
            // Read back from the bar: a new maximum of this same report is not applied yet.
            if (taskbar)
                taskbar->SetProgressValue(static_cast<uint64_t>(controls.totalBar->Position()),
                                          static_cast<uint64_t>(controls.totalBar->Max()));
        }
    }
    // Applied after the position, so a new maximum alone does not touch the taskbar; it shows
    // there with the next position.
    if (ui.totalMaxDirty) {
        ui.totalMaxDirty = false;
        if (controls.totalBar)
            controls.totalBar->SetMax(ui.totalMax);
    }
    if (ui.statusDirty) {
        ui.statusDirty = false;
        if (controls.statusLabel)
            controls.statusLabel->SetCaption(ui.statusText);
    }
    if (ui.sizeDirty) {
        ui.sizeDirty = false;
        if (controls.sizeLabel)
            controls.sizeLabel->SetCaption(ui.sizeText);
    }
    if (ui.percentDirty) {
        ui.percentDirty = false;
        if (controls.percentLabel)
            controls.percentLabel->SetCaption(ui.percentText);
    }
    if (ui.speedDirty) {
        ui.speedDirty = false;
        if (controls.speedLabel)
            controls.speedLabel->SetCaption(ui.speedText);
    }
}

void ApplyButtons(const DownloadSettings& controls, bool enabled)
{
    if (controls.startButton)
        controls.startButton->SetEnabled(enabled);
    if (controls.checkButton)
        controls.checkButton->SetEnabled(enabled);
}

std::u16string LangText(const TextList* texts, int id) { return texts ? texts->Get(id) : std::u16string(); }

// The variable part is pasted in, not used as a format, so a percent sign in a path stays as it
// is. "Check %s now" with "a.txt" gives "Check a.txt now"; later "%s" marks are left alone.
std::u16string StatusCaption(const std::u16string& templ, const std::u16string& variablePart)
{
    const size_t at = templ.find(u"%s");
    if (at == std::u16string::npos)
        return templ + variablePart;
    return templ.substr(0, at) + variablePart + templ.substr(at + 2);
}

namespace {
// Widens byte by byte, which is right only for ASCII; the cast through unsigned char keeps a high
// byte from being sign-extended.
std::u16string Ascii(const char* s)
{
    std::u16string out;
    while (*s)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
    return out;
}
} // namespace

// The unit is chosen before rounding, so 999.7 shows as "1000 B/s" and 1,500,000 as "1.5 MB/s".
std::u16string SpeedText(double s)
{
    char buf[64];
    if (s < 1000.0)
        std::snprintf(buf, sizeof buf, "%.0f B/s", s);
    else if (s < 1000000.0)
        std::snprintf(buf, sizeof buf, "%.0f KB/s", s * 0.001);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB/s", s * 0.000001);
    return Ascii(buf);
}

// With no earlier rate the sample is taken whole, so the display does not climb slowly from 0.
// After that 900 followed by 1200 gives 900 + 300 / 3 = 1000.
double SmoothedRate(double previous, double sample)
{
    return previous <= 0 ? sample : previous + (sample - previous) / 3.0;
}

std::u16string RateAndTimeLeftText(double rate, int64_t left, int languageBase)
{
    const std::u16string speed = SpeedText(rate);
    // Also keeps the division below from a zero rate.
    if (rate <= 0 || left <= 0)
        return speed;
    const double seconds = static_cast<double>(left) / rate;
    const bool arabic = languageBase == 100;
    // Whole units, rounded up: a minute and a bit is "2 min".
    const auto count = [](double value) { return Ascii(std::to_string(static_cast<long long>(std::ceil(value))).c_str()); };
    // The unit is picked from the unrounded seconds: 90,000,000 bytes at 1,000,000 a second are 90
    // s, or 1.5 minutes, shown as "2 min", while 59.5 s still shows as "60 s".
    std::u16string amount;
    if (seconds < 60)
        amount = count(seconds) + (arabic ? u" ثانية" : u" s");
    else if (seconds < 3600)
        amount = count(seconds / 60) + (arabic ? u" دقيقة" : u" min");
    else {
        // Rounded to whole minutes before the split, so the minutes part stays within 0 to 59:
        // 7190 s become 120 minutes, shown as "2 h 0 min" and not "1 h 60 min".
        const long long minutes = static_cast<long long>(std::ceil(seconds / 60));
        amount = Ascii(std::to_string(minutes / 60).c_str()) + (arabic ? u" ساعة " : u" h ") +
                 Ascii(std::to_string(minutes % 60).c_str()) + (arabic ? u" دقيقة" : u" min");
    }
    return arabic ? speed + u"، متبقٍ " + amount : speed + u", " + amount + u" left";
}

std::u16string ManifestSizeText(int64_t received, int64_t barMax)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.1lf MB / %.1f MB", static_cast<double>(received) * 0.000001,
                  static_cast<double>(barMax) * 0.000001);
    return Ascii(buf);
}

// Each figure picks its own unit, so 500,000,000 of 2,500,000,000 reads "500 MB / 2.5 GB". Exactly
// 1,000,000,000 still counts as MB.
std::u16string FetchSizeText(int64_t received, int64_t total)
{
    char buf[96];
    int n;
    if (received > 1000000000)
        n = std::snprintf(buf, sizeof buf, "%.1lf GB / ", static_cast<double>(received) * 0.000000001);
    else
        n = std::snprintf(buf, sizeof buf, "%.0lf MB / ", static_cast<double>(received) * 0.000001);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted, which can exceed the buffer; the clamp keeps the
    // second write inside it and the remaining size from wrapping.
    size_t used = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    if (total > 1000000000)
        std::snprintf(buf + used, sizeof buf - used, "%.1lf GB", static_cast<double>(total) * 0.000000001);
    else
        std::snprintf(buf + used, sizeof buf - used, "%.0lf MB", static_cast<double>(total) * 0.000001);
    return Ascii(buf);
}

// A total of 0 gives "0%" instead of a division by zero. The division truncates, so 999 of 1000 is
// "99%" and "100%" waits for the last byte.
std::u16string PercentText(int64_t received, int64_t total)
{
    // Signed 64-bit arithmetic, shown as an unsigned 32-bit number, as the window always showed it.
    const int64_t percent = total != 0 ? (received * 100) / total : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u%%", static_cast<uint32_t>(percent));
    return Ascii(buf);
}
