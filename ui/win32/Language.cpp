// The active language and the embedded fonts in the Win32 face.
#include "FaceChoice.h"
#include "FontFamily.h"
#include "FontResource.h"
#include "Language.h"
#include "MainForm.h"
#include "PlayerMenu.h"
#include "run/DownloaderThread.h"
#include "run/EngineTexts.h"
#include "StringTable.h"
#include "TextDirection.h"

#include "Win32.h"

namespace {
// The family the embedded file holds, for the face the texts name.
std::u16string& FaceSubstitute()
{
    // One string for the whole process, shared by every form instance and created at the first
    // call. LoadFontResource fills it and SetLabelFaces reads it; while it is empty, the labels
    // use the face name they are given.
    static std::u16string family;
    return family;
}

// Lets the shared language code reach the form's labels and buttons. It holds only a reference and
// is built on the stack for a single call. The label accessors dereference the form's pointers
// unchecked, so it suits a form that still has its controls.
class FormLanguageView : public LanguageView {
public:
    explicit FormLanguageView(TMainForm& form) : form_(form) {}
    ILabel& StatusLabel() override { return *form_.lblStatus; }
    ILabel& FileProgressLabel() override { return *form_.fileProgress; }
    ILabel& TotalProgressLabel() override { return *form_.totalProgress; }
    void SetLabelFaces(const std::u16string& face) override
    {
        // The texts name the face by the font resource's name; the system knows
        // it by the family the file declares.
        const std::u16string family = FaceSubstitute().empty() ? face : FaceSubstitute();
        for (Win32Label* label : {form_.Percentage, form_.lblStatus, form_.downloadStatus, form_.speedStatus,
                                  form_.totalProgress, form_.fileProgress})
            label->SetFace(family);
    }
    void SetButtonPictures(LanguageButton which, int disabledId, int upId, int overId) override
    {
        // Any value other than Start selects FullCheckBtn.
        Win32ImgBtn* button = which == LanguageButton::Start ? form_.StartBtn : form_.FullCheckBtn;
        ImgBtnModel& m = button->model;
        // The strip's frame count goes to PackImage, which then scales it frame by frame rather
        // than as one wide picture.
        const int frames = static_cast<int>(m.FramesCount());
        m.SetLanguagePictures(form_.PackImage(disabledId, frames), form_.PackImage(upId, frames),
                              form_.PackImage(overId, frames));
    }

private:
    TMainForm& form_;
};
} // namespace

void TMainForm::LoadFonts()
{
    for (const std::u16string& name : FontResourceNames(LoadString))
        LoadFontResource(name);
    const auto addFont = [](const std::string& bytes) {
        DWORD installed = 0;
        return AddFontMemResourceEx(const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), nullptr,
                                    &installed) != nullptr;
    };
    // The optional holds the font file's bytes, and the family name is read from those same bytes,
    // so name and data registered here belong together.
    if (const std::optional<std::string> fallback = LoadFallbackFontResource(addFont))
        SetFallbackFace(FontFamilyName(*fallback), *fallback);
}

void TMainForm::LoadFontResource(const std::u16string& name)
{
    ::LoadFontResource(name, [&](const std::string& bytes) {
        DWORD installed = 0;
        // Private to this process; the handle is not kept.
        HANDLE font = AddFontMemResourceEx(const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), nullptr,
                                           &installed);
        // The first installed font that yields a family name decides the substitute. With two
        // fonts A and B, A's family is kept and B is merely installed.
        if (font && FaceSubstitute().empty()) {
            FaceSubstitute() = FontFamilyName(bytes);
            RegisterFaceCoverage(FaceSubstitute(), bytes);
        }
        return font != nullptr;
    });
}

void TMainForm::ApplyLanguage(const std::u16string& suffix)
{
    FormLanguageView view(*this);
    ::ApplyLanguage(view, texts, languageBase, suffix, LoadString);
    // Read after the call above has worked on texts, so that the labels' direction belongs to the
    // language just applied.
    const bool rightToLeft = LanguageReadsRightToLeft(texts);
    for (Win32Label* label : {Percentage, lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress})
        label->SetLanguageRightToLeft(rightToLeft);
}

void TMainForm::ApplyLanguagePictures()
{
    FormLanguageView view(*this);
    ::ApplyLanguagePictures(view, languageBase);
}

void TMainForm::LanguageButtonClick(int tag)
{
    // An empty result leaves the language, the texts and the status label as they are.
    const std::optional<std::u16string> suffix = LanguageSwitchSuffix(tag, languageBase, *lblStatus);
    if (!suffix)
        return;
    // Set before ApplyLanguage, which passes languageBase on; the other way round, the new suffix
    // would be combined with the old base.
    languageBase = tag;
    ApplyLanguage(*suffix);
    // The paused status is no text of the table: it follows the language here.
    if (PhaseOf(worker.get()) == RunPhase::Paused)
        lblStatus->SetCaption(PausedText(languageBase));
}

void TMainForm::engBtnClick() { LanguageButtonClick(engBtn ? engBtn->tag : 0); }

void TMainForm::secondlangBtnClick() { LanguageButtonClick(secondlangBtn ? secondlangBtn->tag : 100); }
