/*
 * Checks two rules for paths with tables of cases: which paths a glob pattern matches, and which
 * paths can be published. Each row pairs an input with the expected answer, and one loop runs the
 * whole table, so a new case is just a new row. A path is acceptable when the reason returned for
 * refusing it is empty. The limits on length are tested at the last accepted size and one byte
 * beyond it.
 */
#include "Names.h"
#include "Pattern.h"

#include <gtest/gtest.h>

namespace {

struct GlobCase {
    const char* pattern;
    const char* path;
    bool matches;
};

const GlobCase globs[] = {
    {"*.cfg", "game.cfg", true},
    {"*.cfg", "config/game.cfg", false}, // "*" stays within one name
    {"**/*.cfg", "game.cfg", true},      // "**/" may match no folder
    {"**/*.cfg", "a/b/game.cfg", true},
    {"**.cfg", "a/b/game.cfg", true},
    {"config/**", "config/a/b", true},
    {"config/**", "configx/a", false},
    {"config/*", "config/a/b", false},
    {"a/**/b", "a/b", true},
    {"a/**/b", "a/x/y/b", true},
    {"?.txt", "a.txt", true},
    {"?.txt", "/.txt", false},
    {"??.txt", "a.txt", false},
    {"[abc].dat", "b.dat", true},
    {"[!abc].dat", "b.dat", false},
    {"[a-c]x", "cx", true},
    {"[a-c]x", "dx", false},
    {"\\*.txt", "*.txt", true},
    {"\\*.txt", "a.txt", false},
    {"[unclosed", "[unclosed", true},
    {"Data.PAK", "data.pak", false}, // case matters: patterns see the names as they are
    {"ünï/*", "ünï/κ", true},
    {"*", "", true},
    {"", "a", false},
};

TEST(Glob, Table)
{
    for (const auto& c : globs)
        EXPECT_EQ(GlobMatch(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
}

struct NameCase {
    std::string path;
    bool ok;
};

TEST(Names, WhatTheManifestCanCarry)
{
    // The last row is 267 bytes long and passes, so the limit of 251 applies to a single name and
    // not to the path.
    const NameCase names[] = {
        {"a/b c/ünï ☃.txt", true},
        {"a&b<c>'\".txt", true}, // the writer escapes these
        {"", false},
        {"/abs", false},
        {"a//b", false},
        {"a/../b", false},
        {"./a", false},
        {"a\\b", false},
        {"a*b", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"a\xc2\x85", false},        // U+0085, a C1 control
        {"a\xef\xbf\xbe", false},    // U+FFFE is no XML character
        {"a\xff", false},
        {"a\xc0\xaf", false},        // overlong "/"
        {"a\xed\xa0\x80", false},    // a lone surrogate
        {std::string(251, 'n'), true},
        {std::string(252, 'n'), false},
        {std::string(16, 'd') + "/" + std::string(250, 'n'), true},
    };
    for (const auto& c : names)
        EXPECT_EQ(WhyPathCannotBePublished(c.path).empty(), c.ok) << PrintableName(c.path);
    // Folders of 200 bytes are added until 1 to 200 bytes remain, so the final name stays well
    // below the limit for one name and only the total length decides.
    std::string deep;
    while (deep.size() < MaxPathBytes - 200) deep += std::string(199, 'd') + "/";
    EXPECT_TRUE(WhyPathCannotBePublished(deep + std::string(MaxPathBytes - deep.size(), 'f')).empty());
    EXPECT_FALSE(WhyPathCannotBePublished(deep + std::string(MaxPathBytes + 1 - deep.size(), 'f')).empty());
}

} // namespace
