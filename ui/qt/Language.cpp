// The active language: texts from the string table, the labels' face, the
// progress captions and the language's Start and full-check pictures; and the
// fonts the executable carries.
#include "BuiltinStrings.h"
#include "ImgBtn.h"
#include "Label.h"
#include "MainForm.h"
#include "MessageBox.h"
#include "Platform.h"
#include "QtText.h"
#include "ResourceTable.h"
#include "StringTable.h"
#include "Text.h"

#include <QFont>
#include <QFontDatabase>

#include <cstdlib>

namespace {
[[noreturn]] void FontFailure(const char16_t* caption)
{
    MessageBox(u"Failure", caption, MsgIcon::Error);
    Platform().RequestTerminate();
    Platform().ExitProcess(1);
    std::abort(); // ExitProcess does not return
}

// Registers font bytes; the families the file brings, or empty when rejected.
QStringList RegisterFont(const std::string& bytes)
{
    const int id = QFontDatabase::addApplicationFontFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
}
} // namespace

void TMainForm::LoadFonts()
{
    for (int id = 0;; id += 100) {
        const std::u16string entry = LoadString(id);
        if (entry.empty())
            break;
        const size_t bar = entry.find(u'|');
        LoadFontResource(bar == std::u16string::npos ? std::u16string() : entry.substr(0, bar));
    }
}

void TMainForm::LoadFontResource(const std::u16string& name)
{
    const std::string resName = Utf16ToUtf8(name);
    FileSource exe(Platform().ExecutablePath());
    const ResourceTable table = ResourceTable::Read(exe);
    const ResourceTable::DirEntry* entry = table.Find(RT_RCDATA, ResName(resName));
    if (!entry)
        FontFailure(u"FindResource");
    const std::optional<std::string> bytes = table.Load(exe, *entry);
    if (!bytes)
        FontFailure(u"LoadResource");
    const QStringList families = RegisterFont(*bytes);
    if (families.isEmpty())
        FontFailure(u"AddFontMemResourceEx");
    // The bold face, when the executable carries one, travels beside the regular one.
    if (const ResourceTable::DirEntry* bold = table.Find(RT_RCDATA, ResName(resName + " Bold")))
        if (const std::optional<std::string> boldBytes = table.Load(exe, *bold))
            RegisterFont(*boldBytes);
    // The texts name the face by the resource's name; map it to the family the
    // file really holds (a metric-compatible free face).
    const QString face = QString::fromStdString(resName);
    if (!families.contains(face, Qt::CaseInsensitive))
        QFont::insertSubstitution(face, families.first());
}

void TMainForm::ApplyLanguage(const std::u16string& suffix)
{
    texts.Assign(LanguageBlock(languageBase, LoadString));
    const std::u16string entry0 = texts.Get(0);
    const size_t bar = entry0.find(u'|');
    const QString face = ToQ(bar == std::u16string::npos ? entry0 : entry0.substr(bar + 1));

    const int tag = lblStatus->Tag();
    if (tag != 0) {
        if (tag > 0) {
            lblStatus->SetCaption(texts.Get(tag));
        } else {
            lblStatus->SetCaption(texts.Get(-tag) + suffix);
            lblStatus->SetVariablePart(suffix);
        }
        for (TLabel* label : {Percentage, lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress}) {
            QFont f = label->font();
            f.setFamily(face);
            label->setFont(f);
        }
    }
    // A block too short to name them leaves the captions as they were.
    if (texts.Count() > 11)
        fileProgress->SetCaption(texts.Get(11));
    if (texts.Count() > 12)
        totalProgress->SetCaption(texts.Get(12));

    // Every picture is stored before any is shown: showing a whole animation
    // strip resizes the button for a moment, and a cut made then would find no frames.
    for (auto [button, first] : {std::pair{FullCheckBtn, 50}, std::pair{StartBtn, 53}}) {
        const QImage dis = PackImage(languageBase + first);
        const QImage up = PackImage(languageBase + first + 1);
        const QImage over = PackImage(languageBase + first + 2);
        button->SetDisPict(dis);
        button->SetUpPict(up);
        button->SetDownPict(up);
        button->SetOverPict(over);
        button->SetPicture(button->Enabled() ? up : dis);
    }
}

void TMainForm::LanguageButtonClick(int tag)
{
    if (tag == languageBase)
        return;
    const std::u16string suffix = lblStatus->Tag() < 0 ? lblStatus->VariablePart() : std::u16string();
    languageBase = tag;
    ApplyLanguage(suffix);
}

void TMainForm::engBtnClick() { LanguageButtonClick(engBtn ? engBtn->property("tag").toInt() : 0); }

void TMainForm::secondlangBtnClick() { LanguageButtonClick(secondlangBtn ? secondlangBtn->property("tag").toInt() : 100); }
