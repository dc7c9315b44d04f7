#pragma once
// The active language: which font resources the blocks name, the labels' face,
// the status line's caption by its Tag, the progress captions, the language's
// Start and full-check pictures, and what a language button does. A face gives
// access to its controls through LanguageView.
#include "run/Controls.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Entry 0 of a block reads "resource|face": the font resource is the part
// before the first "|" (empty without one), the face the part after it (the
// whole entry without one).
std::u16string FontResourceName(const std::u16string& entry0);
std::u16string FaceName(const std::u16string& entry0);

using StringLoader = std::function<std::u16string(int)>;

// The font resources named by entry 0 of the blocks at 0, 100, 200, ... up to
// the first empty one.
std::vector<std::u16string> FontResourceNames(const StringLoader& loadString);

// The status caption a Tag stands for (empty for Tag 0): text Tag, or for a
// negative Tag text -Tag with the variable part in it.
std::u16string StatusCaptionForTag(const TextList& texts, int tag, const std::u16string& variablePart);

enum class LanguageButton { FullCheck, Start };

class LanguageView {
public:
    virtual ~LanguageView() = default;
    virtual ILabel& StatusLabel() = 0;
    virtual ILabel& FileProgressLabel() = 0;
    virtual ILabel& TotalProgressLabel() = 0;
    // Percentage, lblStatus, downloadStatus, speedStatus, totalProgress and
    // fileProgress take this face (height, colour and style stay).
    virtual void SetLabelFaces(const std::u16string& face) = 0;
    // The button's pictures from the pack: the disabled one, the normal and
    // pressed one, the hover one; the button shows the one of its state.
    virtual void SetButtonPictures(LanguageButton button, int disabledId, int upId, int overId) = 0;
};

// Applies the block at languageBase: fills texts, the status caption and the
// faces (only when the status Tag is not 0), the progress captions (a block
// too short to name them leaves them as they were), and the buttons' pictures.
void ApplyLanguage(LanguageView& view, TextList& texts, int languageBase, const std::u16string& suffix,
                   const StringLoader& loadString);

// The language's Start and full-check pictures from the pack (again, at a new
// scale of the window).
void ApplyLanguagePictures(LanguageView& view, int languageBase);

// A language button's click: nothing when its Tag is the active language,
// otherwise the suffix to apply the new language with (the status line's
// variable part while it shows one).
std::optional<std::u16string> LanguageSwitchSuffix(int buttonTag, int languageBase, const ILabel& status);
