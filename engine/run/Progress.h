#pragma once
// The pending changes an update worker sends to the window, and the texts and
// formats of its progress lines.
#include "run/Controls.h"
#include "run/DownloadSettings.h"

#include <cstdint>
#include <string>
#include <vector>


// Pending changes to the window. Setters store, mark dirty and chain; only
// ApplyUiState (on the main thread) clears the flags.
class UiState {
public:
    UiState& SetFilePosition(int64_t v);
    UiState& SetFileMax(int64_t v);
    UiState& SetTotalPosition(int64_t v);
    UiState& SetTotalMax(int64_t v);
    UiState& SetStatusText(const std::u16string& v);
    UiState& SetSizeText(const std::u16string& v);
    UiState& SetSpeedText(const std::u16string& v);
    UiState& SetPercentText(const std::u16string& v);

    int64_t filePosition = 0;
    int64_t fileMax = 0;
    int64_t totalPosition = 0;
    int64_t totalMax = 0;
    std::u16string statusText;
    std::u16string sizeText;
    std::u16string speedText;
    std::u16string percentText;

    bool filePositionDirty = false;
    bool totalPositionDirty = false;
    bool fileMaxDirty = false;
    bool totalMaxDirty = false;
    bool statusDirty = false;
    bool sizeDirty = false;
    bool percentDirty = false;
    bool speedDirty = false;
};

// Applies the dirty fields in their fixed order (main thread only). taskbar may be null.
void ApplyUiState(UiState& ui, const DownloadSettings& controls, ITaskbar* taskbar);
void ApplyButtons(const DownloadSettings& controls, bool enabled);

std::u16string LangText(const TextList* texts, int id);

// A status template with its variable part (a path): in place of the template's
// first "%s" where it holds one (the second language's templates), behind the
// template otherwise.
std::u16string StatusCaption(const std::u16string& templ, const std::u16string& variablePart);

// The exact progress formats.
std::u16string SpeedText(double bytesPerSecond);
// The rate followed by the time left at that rate, in the language of the block
// at languageBase (0: English, 100: Arabic): "12.3 MB/s, 2 min left". The rate
// alone when nothing is left or the rate is 0.
std::u16string RateAndTimeLeftText(double bytesPerSecond, int64_t bytesLeft, int languageBase);
// The rate shown, smoothed over the last samples so that it does not jump:
// each new sample (about a second's worth) counts for a third.
double SmoothedRate(double previous, double sample);
std::u16string ManifestSizeText(int64_t received, int64_t barMax);
std::u16string FetchSizeText(int64_t received, int64_t total);
std::u16string PercentText(int64_t received, int64_t total); // total != 0
