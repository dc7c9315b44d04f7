// update.bat for cmd.exe: every name between quotes with "%" doubled, and names
// that no quoting makes safe refused.
#include "selfupdate/BatchScript.h"

#include <gtest/gtest.h>

namespace {
using Strings = std::vector<std::string>;
}

TEST(BatchScript, QuotesForCmd)
{
    struct Case {
        const char* name;
        std::optional<std::string> quoted;
    };
    const Case cases[] = {
        {"launcher.exe", "\"launcher.exe\""},
        {"Mein Spiel & Co (neu)^!.exe", "\"Mein Spiel & Co (neu)^!.exe\""}, // literal between quotes
        {"100%.exe", "\"100%%.exe\""},
        {"%PATH%.exe", "\"%%PATH%%.exe\""},
        {"bin/launcher.exe", "\"bin\\launcher.exe\""},
        {"Grüße 名前.exe", "\"Grüße 名前.exe\""},
        {"say \"hi\".exe", std::nullopt},
        {"line\r\nbreak.exe", std::nullopt},
        {"tab\t.exe", std::nullopt},
        {"*.exe", std::nullopt},
        {"a?.exe", std::nullopt},
        {"a|b.exe", std::nullopt},
        {"a>b.exe", std::nullopt},
        {"\xff\xfe.exe", std::nullopt}, // not UTF-8
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchQuoted(c.name), c.quoted) << c.name;
}

TEST(BatchScript, LinesInOrder)
{
    // The old launcher is asked to end, then its file removed as soon as the system lets go of it.
    const auto wait = [](const std::string& old) {
        return Strings{"set tries=0", ":remove", "del " + old + " 2> nul", "if not exist " + old + " goto swap",
                       "set /a tries+=1", "if %tries% geq 60 goto end", "ping 127.0.0.1 -n 2 > nul", "goto remove",
                       ":swap"};
    };
    const Strings head = {"@echo off", "chcp 65001", "setlocal DisableDelayedExpansion"};
    auto script = [&](const std::string& pid, const std::string& old, const Strings& swap) {
        Strings lines = head;
        lines.push_back("taskkill /PID " + pid);
        lines.push_back("ping 127.0.0.1 -n 3 > nul");
        for (const auto& l : wait(old))
            lines.push_back(l);
        for (const auto& l : swap)
            lines.push_back(l);
        lines.push_back(":end");
        lines.push_back("del update.bat");
        return lines;
    };
    EXPECT_EQ(BatchScriptLines(4242, "launcher.exe", "launcher.exe", true),
              script("4242", "\"launcher.exe\"",
                     {"ren \"launcher.exe.new\" \"launcher.exe\"", "start \"\" \"launcher.exe\""}));
    // ren names its target without a folder; without the ".new" file there is no ren line.
    EXPECT_EQ(BatchScriptLines(7, "old.exe", "bin/new 100%.exe", true).value()[14],
              "ren \"bin\\new 100%%.exe.new\" \"new 100%%.exe\"");
    EXPECT_EQ(BatchScriptLines(7, "old.exe", "bin/new.exe", false).value(),
              script("7", "\"old.exe\"", {"start \"\" \"bin\\new.exe\""}));
    EXPECT_FALSE(BatchScriptLines(7, "old\".exe", "new.exe", false));
    EXPECT_FALSE(BatchScriptLines(7, "old.exe", "new*.exe", false));
}
