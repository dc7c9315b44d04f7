#pragma once
// The size and place at which a label draws a text in the fallback face: that
// face's letters (Arabic ones above all) reach higher and lower than the form's
// own face, for which the labels are made, and a label cuts off what lies
// outside it. Each face measures the ink of the text as it draws it (shaped);
// the choice is made here, the same for both.
#include <functional>

// The rows a text's ink covers when drawn from the top of a label, the first
// and one past the last (a text that leaves no ink gives an empty span).
struct InkRows {
    int top = 0;
    int bottom = 0;
};

struct TextFit {
    int pixels = 0; // character height (the em), as the label's font asked or less
    int shift = 0;  // how far down from the label's top the text is drawn
};

// The text at `pixels` when its ink lies inside a label `height` rows tall as
// it is; otherwise the largest character height, down to half of `pixels`,
// whose ink is no taller than the label, moved down or up so that the ink sits
// in the middle of the label.
TextFit FitText(int pixels, int height, const std::function<InkRows(int pixels)>& ink);
