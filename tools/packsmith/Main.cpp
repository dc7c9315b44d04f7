// Builds, lists and unpacks the skin's image packs.
#include "FileBytes.h"
#include "PngPack.h"
#include "ToolMessages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Packs PNG files into one image pack, lists a pack's pictures and takes single pictures out
// again. main removes the command word and passes the rest to Build, List or Extract, whose return
// value is the exit code. A picture is identified by its id together with its scale in hundredths,
// which Build and Extract both read through ParseScaledId. Build and Extract prepare their whole
// result in memory and replace the output file as the last step, so earlier errors leave it alone.
const char kUsage[] =
    "Usage:\n"
    "  packsmith build OUT ID=PNG...    write a pack of these PNG files (the first one\n"
    "                                   at offset 0); ID is a signed 32-bit number.\n"
    "                                   ID@2x=PNG, ID@1.5x=PNG: the same picture drawn\n"
    "                                   at that scale of the form, for high-DPI screens\n"
    "  packsmith list PACK              print each image's id, scale, offset and size\n"
    "  packsmith extract PACK ID[@Sx] OUT.png  write image ID (drawn at scale S) back\n"
    "                                   byte for byte\n"
    "\n"
    "Exit code: 0 on success; 1 on an error (no file is written or changed);\n"
    "2 for a usage error.\n";

int Usage(const std::string& message) { return UsageError("packsmith", message); }
int Fail(const std::string& message) { return Failure("packsmith", message); }

// Accepts a decimal number that fills the whole text and fits 32 bits; id is left as it was on
// failure.
bool ParseId(const std::string& text, int32_t& id)
{
    // strtoll would turn empty text into 0 with nothing left over, and so pass it as id 0.
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The range is tested in the wider type: 2147483648 is refused here instead of wrapping to a
    // negative id in the cast.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    id = static_cast<int32_t>(v);
    return true;
}

// "ID" or "ID@Sx" (S a number such as 2 or 1.5): the id and the scale in hundredths.
bool ParseScaledId(const std::string& text, int32_t& id, int& percent)
{
    const size_t at = text.find('@');
    percent = 100;
    if (at == std::string::npos)
        return ParseId(text, id);
    if (!ParseId(text.substr(0, at), id))
        return false;
    const std::string scale = text.substr(at + 1);
    if (scale.size() < 2 || scale.back() != 'x')
        return false;
    const std::string number = scale.substr(0, scale.size() - 1);
    // strtod also takes signs, exponents, hexadecimal, "inf" and "nan"; allowing only digits and
    // points keeps those out. Text such as "1.2.3" gets through here and is refused below, because
    // strtod stops at the second point.
    if (number.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(v >= 0.25 && v <= 8))
        return false;
    // Adding 0.5 rounds to the nearest hundredth: 1.15 * 100 comes out just under 115 in binary
    // and would otherwise be cut to 114.
    percent = static_cast<int>(v * 100 + 0.5);
    return true;
}

// %g drops trailing zeros, so 100 gives "1x", 150 gives "1.5x" and 125 gives "1.25x".
std::string ScaleText(int percent)
{
    char text[16];
    std::snprintf(text, sizeof text, "%gx", percent / 100.0);
    return text;
}

int Build(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage("build needs OUT and at least one ID=PNG");
    const std::string& out = args[0];
    std::vector<PackPicture> images;
    std::set<std::pair<int32_t, int>> seen;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Splits at the first "=", so a file name may itself contain one: "5=a=b.png" reads the
        // file "a=b.png".
        const size_t eq = a.find('=');
        int32_t id = 0;
        int percent = 100;
        if (eq == std::string::npos || !ParseScaledId(a.substr(0, eq), id, percent))
            return Usage(a + ": expected ID=PNG or ID@2x=PNG with a signed 32-bit ID and a scale from 0.25x to 8x");
        // The pack would keep both, but only the later could ever be found.
        if (!seen.insert({id, percent}).second)
            return Fail("id " + a.substr(0, eq) + " is given twice; nothing was written");
        const std::string file = a.substr(eq + 1);
        std::string error;
        std::optional<std::string> png = ReadFileContent(file, &error);
        if (!png)
            return Fail(error + "; nothing was written");
        // The reader finds each image's end from its chunks, so every file
        // must be one complete PNG datastream and nothing else.
        std::optional<size_t> len = PngDatastreamLength(*png);
        if (!len)
            return Fail(file + ": not a PNG datastream; nothing was written");
        if (*len != png->size())
            return Fail(file + ": bytes follow the PNG datastream's IEND chunk; nothing was written");
        images.push_back({id, percent, std::move(*png)});
    }
    std::string pack;
    try {
        pack = BuildPngPack(images);
    } catch (const std::exception& e) {
        return Fail(std::string(e.what()) + "; nothing was written");
    }
    std::string error;
    if (!ReplaceFileContent(out, pack, &error))
        return Fail(error);
    return 0;
}

// Fills error on both ways of failing, so callers can pass it straight to Fail.
bool LoadPack(const std::string& path, TPngPack& pack, std::string& error)
{
    std::optional<std::string> bytes = ReadFileContent(path, &error);
    if (!bytes)
        return false;
    if (!pack.TryLoadFromBuffer(*bytes)) {
        error = path + ": not a sound image pack (digest or index does not match)";
        return false;
    }
    return true;
}

int List(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage("list needs exactly PACK");
    TPngPack pack;
    std::string error;
    if (!LoadPack(args[0], pack, error))
        return Fail(error);
    std::printf("%-12s %-7s %-12s %s\n", "id", "scale", "offset", "size");
    // In the order of the index, which is the order the images were given.
    for (auto it = pack.Entries().rbegin(); it != pack.Entries().rend(); ++it) {
        // The length is worked out from the picture's own chunks, starting at its offset in the
        // body. A picture that cannot be measured is listed as "invalid" and the listing goes on.
        std::optional<size_t> len = PngDatastreamLength(std::string_view(pack.Body()).substr(static_cast<size_t>(it->offset)));
        std::printf("%-12d %-7s %-12d %s\n", it->id, ScaleText(ScaleOf(*it)).c_str(), it->offset,
                    len ? std::to_string(*len).c_str() : "invalid");
    }
    return 0;
}

int Extract(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return Usage("extract needs PACK ID OUT.png");
    int32_t id = 0;
    int percent = 100;
    if (!ParseScaledId(args[1], id, percent))
        return Usage(args[1] + ": not a signed 32-bit id (with @2x or the like for another scale)");
    TPngPack pack;
    std::string error;
    if (!LoadPack(args[0], pack, error))
        return Fail(error);
    std::string png;
    try {
        // The scale that comes back is compared with the one asked for, so that a picture drawn at
        // another scale is never written under the requested name.
        const ScaledPicture picture = pack.GetImage(id, percent);
        if (picture.percent != percent)
            return Fail("id " + args[1] + ": the pack holds no picture of that id drawn at " + ScaleText(percent));
        png = std::string(picture.png);
    } catch (const std::exception& e) {
        return Fail("id " + args[1] + ": " + e.what());
    }
    if (!ReplaceFileContent(args[2], png, &error))
        return Fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args = ToolArguments(argc, argv);
    if (HelpRequested(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty())
        return Usage("no command given");
    const std::string command = args[0];
    // The commands count their arguments from 0, so the command word has to go first.
    args.erase(args.begin());
    if (command == "build")
        return Build(args);
    if (command == "list")
        return List(args);
    if (command == "extract")
        return Extract(args);
    return Usage("unknown command " + command);
}
