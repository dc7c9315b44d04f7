// What the player can do: start the game, check every file, close, minimise,
// open the studio's pages; and the web panel's answers to its events.
#include "Actions.h"
#include "Environment.h"
#include "ImgBtn.h"
#include "MainForm.h"
#include "MessageBox.h"
#include "Platform.h"
#include "QtText.h"
#include "Settings.h"
#include "Text.h"
#include "WebPanel.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {
// Whether a file of exactly this path is mapped into this process: the
// executable itself or one of its libraries.
bool IsLoadedModule(const std::string& path)
{
    const QString wanted = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    if (wanted == QFileInfo(QString::fromStdString(Platform().ExecutablePath())).canonicalFilePath())
        return true;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0 && QString::fromUtf8(line.mid(slash)) == wanted)
            return true;
    }
    return false;
}
} // namespace

void TMainForm::StartBtnClick()
{
    const std::string folder = Platform().LauncherFolder();
    // The program is started as it is, without a shell; a start that fails is not reported.
    if (const std::optional<std::string> game = GameToStart(folder, GlobalSettings().gamePath, '/', IsLoadedModule))
        Platform().StartDetached(*game, {}, folder);
    if (MainForm)
        MainForm->close();
}

void TMainForm::FullCheckBtnClick()
{
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    StartWorker(true);
}

void TMainForm::CloseBtnClick() { Platform().ExitProcess(0); }

void TMainForm::MinBtnClick()
{
    if (MainForm)
        MainForm->showMinimized();
}

void TMainForm::WebsiteBtnClick() { Environment().openAddress(QString::fromLatin1(LinkAddress(LinkButton::Website))); }
void TMainForm::DiscordBtnClick() { Environment().openAddress(QString::fromLatin1(LinkAddress(LinkButton::Community))); }
void TMainForm::FbBtnClick() { Environment().openAddress(QString::fromLatin1(LinkAddress(LinkButton::Donation))); }
void TMainForm::AccountBtnClick() { Environment().openAddress(QString::fromLatin1(LinkAddress(LinkButton::Account))); }
void TMainForm::ForumBtnClick() { Environment().openAddress(QString::fromLatin1(LinkAddress(LinkButton::Forum))); }

void TMainForm::WebDocumentComplete()
{
    if (!webPanel || webPanel->ReadyState() != 4)
        return;
    webReady = true;
    webPanel->Show();
    Panel1->lower();
    webPanel->BringToFront();
    update();
}

void TMainForm::WebBeforeNavigate(const QString& address, bool& cancel)
{
    if (!webReady)
        return;
    cancel = true;
    Environment().openAddress(address);
}

void TMainForm::WebNewWindow(bool& cancel)
{
    if (!webReady)
        return;
    cancel = true;
    MessageBox(FromQ(webPanel ? webPanel->Address() : QString()), u"NewWindow2", MsgIcon::Information);
}
