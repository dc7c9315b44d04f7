// The desktop shortcut as a .desktop file in the XDG desktop folder.
#include "DesktopShortcut.h"
#include "TestPublish.h"

#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// Checks the shortcut file and its text without touching the real desktop. Setup points HOME and
// XDG_CONFIG_HOME at a scratch folder before CreateDesktopIcon looks up the desktop, and teardown
// restores them. The last test needs no fixture, because DesktopEntryText returns the entry as a
// string.
class DesktopShortcutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* var : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(var);
            // nullopt records a variable that was unset, as distinct from one set to an empty
            // string, so that TearDown can unset it again.
            saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.Path() + ".config").c_str(), 1);
        // With no user-dirs.dirs in the configuration folder, Qt falls back to Desktop under HOME,
        // which is this folder.
        std::filesystem::create_directories(home.Path() + "Desktop");
    }
    void TearDown() override
    {
        for (const auto& [var, value] : saved_)
            value ? setenv(var.c_str(), value->c_str(), 1) : unsetenv(var.c_str());
    }
    std::string Desktop(const std::string& name) const { return home.Path() + "Desktop/" + name; }

    ScratchFolder home{"launcher-home"};

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
} // namespace

TEST_F(DesktopShortcutTest, WritesAnExecutableEntryNamedAfterTheShortcutAndRewritesIt)
{
    CreateDesktopIcon(u"/opt/games/aurelion/launcher", u"Aurelion Online", u"/opt/games/aurelion/", u"Play Aurelion");
    const std::string path = Desktop("Aurelion Online.desktop");
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string text = ReadFileBytes(path);
    // The newline in the searched text pins the end of the value, so extra characters after it
    // would fail.
    EXPECT_NE(text.find("Comment=Play Aurelion\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/games/aurelion/launcher\"\n"), std::string::npos);
    EXPECT_NE(text.find("Path=/opt/games/aurelion/\n"), std::string::npos);
    EXPECT_NE(text.find("Icon=/opt/games/aurelion/launcher\n"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // A second start rewrites the same file.
    CreateDesktopIcon(u"/srv/aurelion/launcher", u"Aurelion Online", u"/srv/aurelion/", u"Play Aurelion");
    EXPECT_NE(ReadFileBytes(path).find("Exec=\"/srv/aurelion/launcher\""), std::string::npos);
    // One entry in the folder shows that the second call replaced the file instead of adding
    // another beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Path() + "Desktop"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(DesktopShortcutTest, NamesOutsideAsciiAndNoNameOrNoDesktop)
{
    CreateDesktopIcon(u"/g/launcher", u"Аурелион ✦ 黎明", u"/g/", u"Play Aurelion");
    EXPECT_TRUE(std::filesystem::exists(Desktop("Аурелион ✦ 黎明.desktop")));

    CreateDesktopIcon(u"/g/launcher", u"", u"/g/", u"Play Aurelion");
    // With the desktop folder gone, the next call must return without creating it again.
    std::filesystem::remove_all(home.Path() + "Desktop");
    CreateDesktopIcon(u"/g/launcher", u"Aurelion", u"/g/", u"Play Aurelion");
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "Desktop"));
}

TEST(DesktopEntryText, QuotesTheTargetSoThatNoCharacterChangesWhatRuns)
{
    // Two layers of escaping apply: quoting puts a backslash before $, `, " and \, then the string
    // value doubles each backslash. So $ is written as \\$, and a single backslash becomes two and
    // then four. A percent sign is doubled because it starts a field code, and a space needs only
    // the quotes.
    struct Case {
        std::string target, exec;
    } cases[] = {
        {"/home/p/My Games/launcher", "Exec=\"/home/p/My Games/launcher\"\n"},
        {"/g/$HOME/`id`/l", "Exec=\"/g/\\\\$HOME/\\\\`id\\\\`/l\"\n"},
        {"/g/a\"b/l", "Exec=\"/g/a\\\\\"b/l\"\n"},
        {"/g/100%/l", "Exec=\"/g/100%%/l\"\n"},
        {"/g/back\\slash/l", "Exec=\"/g/back\\\\\\\\slash/l\"\n"},
    };
    for (const Case& c : cases)
        EXPECT_NE(DesktopEntryText(c.target, "n", "/g/", "d").find(c.exec), std::string::npos)
            << c.target << "\n" << DesktopEntryText(c.target, "n", "/g/", "d");
}
