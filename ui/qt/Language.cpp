// The active language: texts from the string table, the labels' face, the
// progress captions and the language's Start and full-check pictures; and the
// fonts the executable carries.
#include "FaceChoice.h"
#include "FontResource.h"
#include "ImgBtn.h"
#include "Label.h"
#include "Language.h"
#include "MainForm.h"
#include "PlayerMenu.h"
#include "run/DownloaderThread.h"
#include "run/EngineTexts.h"
#include "QtText.h"
#include "StringTable.h"
#include "TextDirection.h"
#include "Text.h"

#include <QFont>
#include <QFontDatabase>

namespace {
// Registers font bytes; the families the file brings, or empty when rejected.
QStringList RegisterFont(const std::string& bytes)
{
    const int id = QFontDatabase::addApplicationFontFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
}
} // namespace

void TMainForm::LoadFonts()
{
    for (const std::u16string& name : FontResourceNames(LoadString))
        LoadFontResource(name);
    QStringList fallback;
    const std::optional<std::string> bytes = LoadFallbackFontResource([&fallback](const std::string& file) {
        const QStringList added = RegisterFont(file);
        if (fallback.isEmpty())
            fallback = added;
        return !added.isEmpty();
    });
    if (bytes)
        SetFallbackFace(FromQ(fallback.first()), *bytes);
}

void TMainForm::LoadFontResource(const std::u16string& name)
{
    QStringList families;
    ::LoadFontResource(name, [&families, &name](const std::string& bytes) {
        const QStringList added = RegisterFont(bytes);
        if (families.isEmpty() && !added.isEmpty()) {
            families = added;
            RegisterFaceCoverage(name, bytes);
        }
        return !added.isEmpty();
    });
    // The texts name the face by the resource's name; map it to the family the
    // file really holds (a metric-compatible free face).
    const QString face = ToQ(name);
    if (!families.contains(face, Qt::CaseInsensitive))
        QFont::insertSubstitution(face, families.first());
}

namespace {
// The form's controls as the language's logic changes them.
class FormLanguageView : public LanguageView {
public:
    explicit FormLanguageView(TMainForm& form) : form_(form) {}
    ILabel& StatusLabel() override { return *form_.lblStatus; }
    ILabel& FileProgressLabel() override { return *form_.fileProgress; }
    ILabel& TotalProgressLabel() override { return *form_.totalProgress; }
    void SetLabelFaces(const std::u16string& face) override
    {
        for (TLabel* label : {form_.Percentage, form_.lblStatus, form_.downloadStatus, form_.speedStatus,
                              form_.totalProgress, form_.fileProgress})
            label->SetFace(face);
    }
    void SetButtonPictures(LanguageButton which, int disabledId, int upId, int overId) override
    {
        TImgBtn* button = which == LanguageButton::Start ? form_.StartBtn : form_.FullCheckBtn;
        ImgBtnModel& m = button->Model();
        const int frames = static_cast<int>(m.FramesCount());
        m.SetLanguagePictures(form_.PackPicture(disabledId, frames), form_.PackPicture(upId, frames),
                              form_.PackPicture(overId, frames));
        button->update();
    }

private:
    TMainForm& form_;
};
} // namespace

void TMainForm::ApplyLanguage(const std::u16string& suffix)
{
    FormLanguageView view(*this);
    ::ApplyLanguage(view, texts, languageBase, suffix, LoadString);
    const bool rightToLeft = LanguageReadsRightToLeft(texts);
    for (TLabel* label : {Percentage, lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress})
        label->SetLanguageRightToLeft(rightToLeft);
    ApplyAccessibleNames();
}

void TMainForm::ApplyLanguagePictures()
{
    FormLanguageView view(*this);
    ::ApplyLanguagePictures(view, languageBase);
}

void TMainForm::LanguageButtonClick(int tag)
{
    const std::optional<std::u16string> suffix = LanguageSwitchSuffix(tag, languageBase, *lblStatus);
    if (!suffix)
        return;
    languageBase = tag;
    ApplyLanguage(*suffix);
    // The paused status is no text of the table: it follows the language here.
    if (PhaseOf(worker.get()) == RunPhase::Paused)
        lblStatus->SetCaption(PausedText(languageBase));
}

void TMainForm::engBtnClick() { LanguageButtonClick(engBtn ? engBtn->property("tag").toInt() : 0); }

void TMainForm::secondlangBtnClick() { LanguageButtonClick(secondlangBtn ? secondlangBtn->property("tag").toInt() : 100); }
