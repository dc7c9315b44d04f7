#pragma once
// Which way the labels read and where they put their text. A language that
// writes right to left (the second block, Arabic) has its labels read right
// to left, and a label's alignment mirrored (left becomes right), unless the
// form's label says "mirror": false, for a label whose place in the skin only
// fits its designed alignment. In a language written left to right the labels
// keep the form's alignment; the bold ones read left to right whatever their
// text, the others as their text reads.
#include "run/Controls.h"

#include <string>

// The text holds a letter of a script written right to left (Hebrew, Arabic and their presentation forms).
bool ReadsRightToLeft(const std::u16string& text);

// The language of a block is written right to left: its first status text is.
bool LanguageReadsRightToLeft(const TextList& texts);

struct LabelLayout {
    bool alignRight = false;
    bool rightToLeft = false; // reading order; false with forceLeftToRight: left to right whatever the text
    bool forceLeftToRight = false;
};

// How a label lays out `caption` in a language that reads right to left or not.
LabelLayout LayoutLabel(bool designedAlignRight, bool bold, bool mirror, bool languageRightToLeft,
                        const std::u16string& caption);
