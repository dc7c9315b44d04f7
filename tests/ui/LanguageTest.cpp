// Languages and fonts in the window.
#include "ImgBtn.h"
#include "Image.h"
#include "InkColumns.h"
#include "Label.h"
#include "Text.h"
#include "WindowFixture.h"

#include <QFontInfo>
#include <QProcess>

#include <filesystem>

namespace {
std::vector<PublishedFile> SlowFiles()
{
    return {
        {.path = "maps\\first.map", .content = RandomBytes(200'000, 3)},
        {.path = "maps\\second.map", .content = RandomBytes(200'000, 4)},
    };
}

bool SamePixels(const QImage& a, const QImage& b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}
} // namespace

TEST_F(WindowFixture, FirstLanguageUsesTheEmbeddedFaceForAllSixLabels)
{
    Serve(SlowFiles());
    OpenWindow();
    TMainForm& fg = *MainFormFG;
    for (TLabel* label : {fg.Percentage, fg.lblStatus, fg.downloadStatus, fg.speedStatus, fg.totalProgress, fg.fileProgress}) {
        EXPECT_EQ(label->font().family(), "Cambria") << label->objectName().toStdString();
        // The face resolves to the embedded metric-compatible font.
        EXPECT_EQ(QFontInfo(label->font()).family(), "Caladea") << label->objectName().toStdString();
    }
    EXPECT_EQ(fg.fileProgress->text(), "File Progress");
    EXPECT_EQ(fg.totalProgress->text(), "Total Progress");
    EXPECT_EQ(fg.texts.Count(), 18u);
    EXPECT_TRUE(SamePixels(fg.StartBtn->DisPict(), fg.PackImage(53)));
    EXPECT_TRUE(SamePixels(fg.FullCheckBtn->UpPict(), fg.PackImage(51)));
    ASSERT_TRUE(WaitForRunEnd());
}

TEST_F(WindowFixture, ALanguageSwitchDuringADownloadKeepsThePathAndSwitchesEverything)
{
    Serve(SlowFiles());
    // The batch answer arrives in slow pieces, so the download lasts.
    std::vector<uint64_t> cuts;
    for (uint64_t at = 16'000; at < 400'000; at += 16'000)
        cuts.push_back(at);
    server->AddRule({.method = "POST", .path = "download.php", .cuts = cuts,
                     .pieceDelay = std::chrono::milliseconds(40)});
    OpenWindow();
    TMainForm& fg = *MainFormFG;
    ASSERT_TRUE(WaitUntil([&] { return fg.lblStatus->Tag() < 0; }));
    const std::u16string path = fg.lblStatus->VariablePart();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fg.lblStatus->Caption(), u"Downloading " + path);
    ComposeScreenshot().save(QString::fromStdString(ArtifactPath("launcher-downloading.png")));

    fg.secondlangBtnClick();
    EXPECT_EQ(fg.languageBase, 100);
    EXPECT_EQ(fg.lblStatus->Caption(), u"تحميل " + path);
    EXPECT_EQ(fg.lblStatus->VariablePart(), path);
    EXPECT_EQ(fg.fileProgress->text(), QString::fromUtf8("حميل"));
    EXPECT_EQ(fg.totalProgress->text(), QString::fromUtf8("جاري ال"));
    // In Arabic every label reads right to left, the bold status line too.
    EXPECT_EQ(fg.fileProgress->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(fg.lblStatus->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(fg.lblStatus->text().isRightToLeft());
    ComposeScreenshot().save(QString::fromStdString(ArtifactPath("launcher-arabic.png")));
    EXPECT_TRUE(SamePixels(fg.StartBtn->DisPict(), fg.PackImage(153)));
    EXPECT_TRUE(SamePixels(fg.StartBtn->UpPict(), fg.PackImage(154)));
    EXPECT_TRUE(SamePixels(fg.StartBtn->OverPict(), fg.PackImage(155)));
    EXPECT_TRUE(SamePixels(fg.FullCheckBtn->DisPict(), fg.PackImage(150)));
    // The pressed look of the language's Start picture is its normal one.
    EXPECT_TRUE(SamePixels(fg.StartBtn->DownPict(), fg.PackImage(154)));

    // Clicking the active language changes nothing.
    const RgbaImage* before = &fg.StartBtn->Model().DisPict();
    fg.secondlangBtnClick();
    EXPECT_EQ(&fg.StartBtn->Model().DisPict(), before) << "the picture was not set again";

    fg.engBtnClick();
    EXPECT_EQ(fg.lblStatus->Caption(), u"Downloading " + path);

    fg.secondlangBtnClick();
    ASSERT_TRUE(WaitForRunEnd());
    // The worker read the second language's texts for its final status.
    EXPECT_EQ(fg.lblStatus->Tag(), 6);
    EXPECT_EQ(fg.lblStatus->Caption(), u"يمكنك أن تبدأ اللعبة");
    // A positive Tag shows the same entry of the other block after a switch.
    fg.engBtnClick();
    EXPECT_EQ(fg.lblStatus->Caption(), u"Download complete, You may start the game");
    // Both Start animations keep their frames across the switches.
    EXPECT_EQ(fg.StartBtn->Model().Frames(TImgBtnState::Up).size(), 90u);
    EXPECT_EQ(fg.StartBtn->Model().Frames(TImgBtnState::Over).size(), 90u);
}

TEST_F(WindowFixture, AFontResourceThatIsMissingOrRejectedEndsTheLauncherAfterTheFailureMessage)
{
    Serve(SlowFiles());
    OpenWindow();
    ASSERT_TRUE(WaitForRunEnd());
    // An executable that also carries a font resource holding no font.
    const std::string exe = launcherDir->Path() + "carrier";
    WriteFileBytes(launcherDir->Path() + "garbage.bin", "not a font at all");
    std::filesystem::copy_file(LAUNCHER_EXE, exe);
    ASSERT_EQ(QProcess::execute(QStringLiteral(RCAPPEND_EXE),
                                {QString::fromStdString(exe), QString::fromStdString("RCDATA:Broken:" + launcherDir->Path() + "garbage.bin")}),
              0);
    platform->executable = exe;

    struct Case {
        std::u16string name;
        const char* box; // empty: registered without a message
    } cases[] = {
        {u"cambria", ""}, // names compare without regard to case
        {u"", "box:FindResource|Failure|error"},
        {u"Missing", "box:FindResource|Failure|error"},
        {u"Broken", "box:AddFontMemResourceEx|Failure|error"},
    };
    for (const Case& c : cases) {
        log.Clear();
        int exitCode = -1;
        try {
            MainFormFG->LoadFontResource(c.name);
        } catch (const ProcessExit& e) {
            exitCode = e.code;
        }
        const std::vector<std::string> boxes = log.With("");
        if (*c.box) {
            EXPECT_EQ(exitCode, 1) << U8(c.name);
            ASSERT_EQ(boxes.size(), 1u) << U8(c.name);
            EXPECT_EQ(boxes[0], c.box);
        } else {
            EXPECT_EQ(exitCode, -1) << U8(c.name);
            EXPECT_TRUE(boxes.empty()) << U8(c.name);
        }
    }
    platform->executable.clear();
}

namespace {
// The columns of a label's text as the window shows it.
std::pair<int, int> InkColumns(TMainForm& fg, TLabel* label)
{
    return InkColumns(fg.grab(label->geometry()).toImage(), fg.background->Picture().copy(label->geometry()));
}
} // namespace

TEST_F(WindowFixture, InArabicTheLabelsReadRightToLeftFromTheirRightEdge)
{
    Serve(SlowFiles());
    OpenWindow();
    ASSERT_TRUE(WaitForRunEnd());
    TMainForm& fg = *MainFormFG;
    const int width = fg.lblStatus->width();
    const auto [englishFirst, englishLast] = InkColumns(fg, fg.lblStatus);
    EXPECT_LT(englishFirst, 4) << "English starts at the left edge";
    EXPECT_EQ(fg.lblStatus->layoutDirection(), Qt::LeftToRight);

    fg.secondlangBtnClick();
    ASSERT_EQ(fg.lblStatus->Caption(), fg.texts.Get(6));
    EXPECT_EQ(fg.lblStatus->layoutDirection(), Qt::RightToLeft);
    const auto [arabicFirst, arabicLast] = InkColumns(fg, fg.lblStatus);
    EXPECT_GT(arabicLast, width - 4) << "Arabic ends at the right edge";
    EXPECT_GT(arabicFirst, width / 3);
    // The size, right-aligned in the form, moves to the left edge with it.
    EXPECT_EQ(fg.downloadStatus->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(fg.downloadStatus->alignment() & Qt::AlignLeft);
    ComposeScreenshot().save(QString::fromStdString(ArtifactPath("launcher-arabic-status.png")));

    fg.engBtnClick();
    EXPECT_EQ(InkColumns(fg, fg.lblStatus).first, englishFirst);
}
