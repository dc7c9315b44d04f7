/*
 * Gives screen readers a role and a spoken name for a form control in two steps:
 * AccessibleControlFor turns the control's name and class into a role and a string index, and
 * NameAt later turns that index into text for the language in use.
 */
#include "Accessibility.h"
#include "BuiltinStrings.h"

#include <cstring>

namespace {
struct Named {
    const char* name;
    int nameIndex;
};

constexpr Named kButtons[] = {
    {"StartBtn", 20},   {"FullCheckBtn", 21}, {"CloseBtn", 22},  {"MinBtn", 23},        {"WebsiteBtn", 24},
    {"DiscordBtn", 25}, {"FbBtn", 26},        {"AccountBtn", 27}, {"ForumBtn", 28},     {"engBtn", 29},
    {"secondlangBtn", 30},
};
// A bar and its label share an index (file_progress and fileProgress are both 35), so they are
// read out under the same name.
constexpr Named kOthers[] = {
    {"lblStatus", 31},     {"downloadStatus", 32}, {"speedStatus", 33},   {"Percentage", 34},
    {"file_progress", 35}, {"total_progress", 36}, {"fileProgress", 35}, {"totalProgress", 36},
};
constexpr int kWindowIndex = 37;

// The result 0 means not found and becomes an empty name in NameAt, so a table entry must not use
// it.
int IndexIn(const Named* table, size_t count, const std::string& name)
{
    for (size_t i = 0; i < count; ++i)
        if (name == table[i].name)
            return table[i].nameIndex;
    return 0;
}

std::u16string NameAt(int index, int languageBase, const std::function<std::u16string(int)>& loadString)
{
    if (index == 0)
        return {};
    // With languageBase 100 and StartBtn's index 20, string 120 is asked of loadString, then of
    // the built-in texts, and built-in string 20 is the last resort.
    std::u16string name = loadString(languageBase + index);
    if (name.empty())
        name = BuiltinString(languageBase + index);
    if (name.empty())
        name = BuiltinString(index);
    return name;
}
} // namespace

AccessibleControl AccessibleControlFor(const std::string& name, const std::string& cls)
{
    if (cls == "TImgBtn")
        return {AccessibleRole::Button, IndexIn(kButtons, std::size(kButtons), name)};
    if (cls == "TALProgressBar")
        return {AccessibleRole::ProgressBar, IndexIn(kOthers, std::size(kOthers), name)};
    if (cls == "TLabel")
        return {name == "lblStatus" ? AccessibleRole::StatusText : AccessibleRole::Text,
                IndexIn(kOthers, std::size(kOthers), name)};
    return {};
}

std::u16string AccessibleName(const AccessibleControl& control, int languageBase,
                              const std::function<std::u16string(int)>& loadString)
{
    return NameAt(control.nameIndex, languageBase, loadString);
}

std::u16string AccessibleWindowName(int languageBase, const std::function<std::u16string(int)>& loadString)
{
    return NameAt(kWindowIndex, languageBase, loadString);
}
