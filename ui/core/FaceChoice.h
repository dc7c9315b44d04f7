#pragma once
// The face a label draws a text with: its own face when that face's embedded
// file shows every character of the text, otherwise the embedded fallback face
// when it shows more of them (Arabic texts under a face with Latin letters
// only). Both faces of the window choose here, so that they draw a text in the
// same face. Filled at start-up while the fonts are registered and read by the
// labels afterwards, all on the main thread.
#include <string>
#include <string_view>

// The characters an embedded file shows, under a face name the labels use
// (names compare without regard to case).
void RegisterFaceCoverage(const std::u16string& face, std::string_view fontFile);
void SetFallbackFace(const std::u16string& face, std::string_view fontFile);

// A face whose file was never registered (a system face) is kept as it is.
std::u16string FaceFor(const std::u16string& face, std::u16string_view text);

// Forgets every registration (tests).
void ResetFaceChoice();
