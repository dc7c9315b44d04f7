/*
 * Switches the window to the language block at a given base number. ApplyLanguage fills the text
 * list first, because the face and all captions are then read from it, and passes the picture
 * numbers to the view last. LanguageSwitchSuffix comes before it on a button click and saves the
 * status line's variable part for the new caption.
 */
#include "Language.h"
#include "BuiltinStrings.h"
#include "run/Progress.h"
#include "run/TextIds.h"

std::u16string FontResourceName(const std::u16string& entry0)
{
    const size_t bar = entry0.find(u'|');
    return bar == std::u16string::npos ? std::u16string() : entry0.substr(0, bar);
}

std::u16string FaceName(const std::u16string& entry0)
{
    const size_t bar = entry0.find(u'|');
    return bar == std::u16string::npos ? entry0 : entry0.substr(bar + 1);
}

std::vector<std::u16string> FontResourceNames(const StringLoader& loadString)
{
    std::vector<std::u16string> names;
    for (int id = 0;; id += 100) {
        const std::u16string entry = loadString(id);
        if (entry.empty())
            break;
        // An entry without a bar adds an empty name, so positions keep matching blocks: names[2]
        // belongs to block 200.
        names.push_back(FontResourceName(entry));
    }
    return names;
}

std::u16string StatusCaptionForTag(const TextList& texts, int tag, const std::u16string& variablePart)
{
    if (tag > 0)
        return texts.Get(tag);
    if (tag < 0)
        return StatusCaption(texts.Get(-tag), variablePart);
    return {};
}

void ApplyLanguage(LanguageView& view, TextList& texts, int languageBase, const std::u16string& suffix,
                   const StringLoader& loadString)
{
    texts.Assign(LanguageBlock(languageBase, loadString), languageBase);
    const std::u16string face = FaceName(texts.Get(TextIndex(TextId::FontFace)));

    ILabel& status = view.StatusLabel();
    const int tag = status.Tag();
    if (tag != 0) {
        status.SetCaption(StatusCaptionForTag(texts, tag, suffix));
        // Kept on the label so that LanguageSwitchSuffix can read it back at the next switch.
        if (tag < 0)
            status.SetVariablePart(suffix);
        view.SetLabelFaces(face);
    }
    if (texts.Count() > 11)
        view.FileProgressLabel().SetCaption(texts.Get(TextIndex(TextId::FileProgressCaption)));
    if (texts.Count() > 12)
        view.TotalProgressLabel().SetCaption(texts.Get(TextIndex(TextId::TotalProgressCaption)));

    ApplyLanguagePictures(view, languageBase);
}

std::optional<std::u16string> LanguageSwitchSuffix(int buttonTag, int languageBase, const ILabel& status)
{
    if (buttonTag == languageBase)
        return std::nullopt;
    return status.Tag() < 0 ? status.VariablePart() : std::u16string();
}

void ApplyLanguagePictures(LanguageView& view, int languageBase)
{
    // For base 100 the full check takes 150 to 152 and Start 153 to 155, each as disabled, normal,
    // hover.
    view.SetButtonPictures(LanguageButton::FullCheck, languageBase + 50, languageBase + 51, languageBase + 52);
    view.SetButtonPictures(LanguageButton::Start, languageBase + 53, languageBase + 54, languageBase + 55);
}
