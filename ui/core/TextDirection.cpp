/*
 * Decides reading order and alignment of labels. The same character test serves a whole language,
 * judged by text 1 of its block, and a single caption.
 */
#include "TextDirection.h"

bool ReadsRightToLeft(const std::u16string& text)
{
    // One matching code unit is enough, so mixed text counts as right to left and empty text does
    // not.
    for (char16_t c : text)
        if ((c >= 0x0590 && c <= 0x08ff) || (c >= 0xfb1d && c <= 0xfdff) || (c >= 0xfe70 && c <= 0xfefc))
            return true;
    return false;
}

bool LanguageReadsRightToLeft(const TextList& texts) { return ReadsRightToLeft(texts.Get(1)); }

LabelLayout LayoutLabel(bool designedAlignRight, bool bold, bool mirror, bool languageRightToLeft,
                        const std::u16string& caption)
{
    LabelLayout layout;
    if (languageRightToLeft) {
        layout.rightToLeft = true;
        layout.alignRight = mirror ? !designedAlignRight : designedAlignRight;
        return layout;
    }
    layout.alignRight = designedAlignRight;
    layout.forceLeftToRight = bold;
    layout.rightToLeft = !bold && ReadsRightToLeft(caption);
    return layout;
}
