#pragma once
// Registering a font resource of the executable, with the registration itself
// given by the face (AddFontMemResourceEx, the toolkit's font database). The
// resource is found by name and loaded; the bold face travels beside it when
// the executable carries one ("<name> Bold"). A failing step shows the
// "Failure" message with that step's name as caption and ends the launcher
// with exit code 1: "FindResource", "LoadResource", "AddFontMemResourceEx".
#include <functional>
#include <optional>
#include <string>

// registerFont answers whether the bytes were accepted.
void LoadFontResource(const std::u16string& name, const std::function<bool(const std::string& bytes)>& registerFont);

// The face for texts that the named faces cannot show, from the resource
// "Fallback" (and "Fallback Bold" beside it), registered when the executable
// carries it: its file's bytes, or nothing when it carries none or the
// registration refuses it (the texts then keep the faces they name).
inline constexpr char kFallbackFontResource[] = "Fallback";
std::optional<std::string> LoadFallbackFontResource(const std::function<bool(const std::string& bytes)>& registerFont);
