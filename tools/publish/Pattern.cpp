/*
 * Matches a glob against a whole path by walking both from left to right. Single-character
 * elements advance both positions; a star tries each possible end, shortest first, by recursing on
 * the rest of the pattern. A bracket is handed to MatchBracket, which reports where the pattern
 * goes on.
 */
#include "Pattern.h"

namespace {

// Matches one bracket expression at pattern[p] (just after "[") against c.
// Returns the index after "]", or npos when the bracket is not closed (then "["
// stands for itself).
size_t MatchBracket(std::string_view pattern, size_t p, unsigned char c, bool& matched)
{
    bool negate = false;
    if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
        negate = true;
        ++p;
    }
    bool found = false;
    bool first = true;
    // A "]" in first place is a member, not the end: "[]a]" matches "]" or "a".
    while (p < pattern.size() && (pattern[p] != ']' || first)) {
        first = false;
        unsigned char lo = static_cast<unsigned char>(pattern[p]);
        if (lo == '\\' && p + 1 < pattern.size()) lo = static_cast<unsigned char>(pattern[++p]);
        unsigned char hi = lo;
        // A "-" just before "]" is a plain member: "[a-]" matches "a" or "-".
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            hi = static_cast<unsigned char>(pattern[p + 2]);
            p += 2;
        }
        if (c >= lo && c <= hi) found = true;
        ++p;
    }
    if (p >= pattern.size()) return std::string_view::npos;
    // Even a negated set refuses "/", so "[!a]" cannot cross into another folder.
    matched = (found != negate) && c != '/';
    return p + 1;
}

bool Match(std::string_view pattern, size_t p, std::string_view path, size_t s)
{
    while (p < pattern.size()) {
        const char pc = pattern[p];
        if (pc == '*') {
            const bool doubleStar = p + 1 < pattern.size() && pattern[p + 1] == '*';
            if (doubleStar) {
                size_t next = p + 2;
                // "**/" may stand for no folder at all.
                if (next < pattern.size() && pattern[next] == '/' && Match(pattern, next + 1, path, s)) return true;
                for (size_t k = s; k <= path.size(); ++k)
                    if (Match(pattern, next, path, k)) return true;
                return false;
            }
            for (size_t k = s; k <= path.size(); ++k) {
                if (Match(pattern, p + 1, path, k)) return true;
                if (k < path.size() && path[k] == '/') break;
            }
            return false;
        }
        // Stars were handled above and may match nothing; whatever is left needs a character.
        if (s >= path.size()) return false;
        if (pc == '?') {
            if (path[s] == '/') return false;
            ++p;
            ++s;
            continue;
        }
        if (pc == '[') {
            bool matched = false;
            const size_t after = MatchBracket(pattern, p + 1, static_cast<unsigned char>(path[s]), matched);
            if (after != std::string_view::npos) {
                if (!matched) return false;
                p = after;
                ++s;
                continue;
            }
        }
        // An unclosed "[" arrives here as itself, and so does a backslash that ends the pattern.
        char literal = pc;
        if (pc == '\\' && p + 1 < pattern.size()) literal = pattern[++p];
        if (path[s] != literal) return false;
        ++p;
        ++s;
    }
    return s == path.size();
}

} // namespace

bool GlobMatch(std::string_view pattern, std::string_view path)
{
    return Match(pattern, 0, path, 0);
}

bool AnyGlobMatches(const std::vector<std::string>& patterns, std::string_view path)
{
    for (const auto& p : patterns)
        if (GlobMatch(p, path)) return true;
    return false;
}
