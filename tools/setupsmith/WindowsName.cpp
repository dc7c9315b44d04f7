/*
 * Checks texts and file names, giving back either nothing or the rest of a sentence that the
 * caller begins with the text's name. WindowsNameProblem runs OneLineTextProblem first, so its
 * length count in UTF-16 units works on text that has passed the UTF-8 test.
 */
#include "WindowsName.h"

#include "Text.h"

#include <algorithm>
#include <cctype>

namespace {
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder, also with an
// extension ("nul.txt").
bool IsDeviceName(std::string_view name)
{
    // The part before the first dot decides, without its trailing blanks: "nul .tar.gz" is
    // compared as "NUL" and refused, while "COM10" has five characters and passes.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
           stem[3] <= '9';
}
} // namespace

std::optional<std::string> OneLineTextProblem(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return "holds a control character";
    // Bytes that are not UTF-8 do not come back unchanged from the trip to UTF-16, so a difference
    // gives them away.
    if (Utf16ToUtf8(Utf8ToUtf16(text)) != text)
        return "is not UTF-8";
    return std::nullopt;
}

std::optional<std::string> WindowsNameProblem(std::string_view name)
{
    if (name.empty())
        return "is empty";
    if (auto problem = OneLineTextProblem(name))
        return problem;
    // Windows' limit is 255 UTF-16 units; the folder also holds paths of its own.
    if (Utf8ToUtf16(name).size() > 100)
        return "is longer than 100 characters";
    for (char c : name)
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return std::string("holds '") + c + "', which Windows does not allow in a name";
    if (name.front() == ' ' || name.back() == ' ' || name.back() == '.')
        return "starts with a blank or ends with a blank or a dot, which Windows drops";
    if (IsDeviceName(name))
        return "names a device on Windows";
    return std::nullopt;
}
