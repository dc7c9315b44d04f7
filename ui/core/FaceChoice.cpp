/*
 * Keeps one process-wide table of what the embedded faces cover and picks between a label's face
 * and the fallback by counting the characters each lacks. Registration has to come before FaceFor,
 * which otherwise returns the face it was given.
 */
#include "FaceChoice.h"
#include "FontCoverage.h"

#include <map>

namespace {
// Only A to Z are folded; names differing in the case of other letters stay separate keys.
std::u16string Folded(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

struct Faces {
    std::map<std::u16string, FontCoverage> coverage; // by folded name
    std::u16string fallback;
    FontCoverage fallbackCoverage;
};

Faces& Registered()
{
    static Faces faces;
    return faces;
}
} // namespace

void RegisterFaceCoverage(const std::u16string& face, std::string_view fontFile)
{
    Registered().coverage[Folded(face)] = FontCoverage::FromFontFile(fontFile);
}

void SetFallbackFace(const std::u16string& face, std::string_view fontFile)
{
    Registered().fallback = face;
    Registered().fallbackCoverage = FontCoverage::FromFontFile(fontFile);
}

std::u16string FaceFor(const std::u16string& face, std::u16string_view text)
{
    const Faces& faces = Registered();
    const auto it = faces.coverage.find(Folded(face));
    if (it == faces.coverage.end() || faces.fallback.empty())
        return face;
    const size_t missing = it->second.Missing(text);
    // A tie keeps the label's own face: 3 missing against 3 stays, 3 against 2 switches.
    if (missing == 0 || faces.fallbackCoverage.Missing(text) >= missing)
        return face;
    return faces.fallback;
}

void ResetFaceChoice() { Registered() = Faces(); }
