/*
 * Gives an installation a lasting number by reading it from its record, or by drawing one and
 * trying to store it. The stored text must be a whole number in range, otherwise a new draw
 * replaces it.
 */
#include "install/RolloutNumber.h"

#include "install/InstallationFiles.h"
#include "install/RecordFile.h"

#include <charconv>
#include <random>
#include <stdexcept>

namespace {
constexpr int Numbers = 10000;
} // namespace

std::string RolloutNumberPath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    return BesideDataFile(launcherFolder, gamePath, RolloutFileName);
}

int RolloutNumber(const std::string& path)
{
    if (std::optional<std::string> text = ReadRecordFile(path, 16)) {
        // Drops the line end that the write below adds, since parsing must reach the very end:
        // "4711\n" is accepted, "47x" leads to a new draw.
        if (!text->empty() && text->back() == '\n')
            text->pop_back();
        int number = -1;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
        if (!text->empty() && error == std::errc() && end == text->data() + text->size() && number >= 0 &&
            number < Numbers)
            return number;
    }
    std::random_device source;
    const int number = static_cast<int>(std::uniform_int_distribution<int>(0, Numbers - 1)(source));
    try {
        ReplaceRecordFile(path, std::to_string(number) + "\n");
    } catch (const std::exception&) {
    }
    return number;
}
