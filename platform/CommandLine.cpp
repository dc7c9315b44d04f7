#include "CommandLine.h"

std::string QuoteArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    // Backslashes are literal unless a quote follows them: then each pair stands
    // for one backslash, and an odd one escapes the quote.
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(2 * backslashes + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // The closing quote follows: the backslashes before it are doubled.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args)
{
    // The program name is split by simpler rules (up to the next quote, no
    // escapes); a path holds no quote, so quoting it whole is enough.
    std::string line = "\"" + program + "\"";
    for (const std::string& a : args)
        line += " " + QuoteArgument(a);
    return line;
}
