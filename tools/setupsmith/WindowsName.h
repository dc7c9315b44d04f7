#pragma once
// What Windows accepts as the name of one file or folder: the game's folder, the
// launcher's file and the shortcuts are named by operator texts.
#include <optional>
#include <string>
#include <string_view>

// Why `name` cannot name a file or folder on Windows, or nothing when it can.
std::optional<std::string> WindowsNameProblem(std::string_view name);

// Why `text` cannot be shown as one line (control characters, not UTF-8), or nothing.
std::optional<std::string> OneLineTextProblem(std::string_view text);
