// Builds the form's controls from the form description, in its order.
#include "ALProgressBar.h"
#include "FormDescription.h"
#include "Image.h"
#include "ImgBtn.h"
#include "Label.h"
#include "MainForm.h"

#include <QMap>

namespace {
QFont LabelFont(const FontDescription& d)
{
    QFont f(d.face);
    f.setPixelSize(d.height < 0 ? -d.height : qMax(1, d.height));
    f.setBold(d.bold);
    f.setStyleStrategy(d.clearType ? QFont::PreferAntialias : QFont::PreferDefault);
    return f;
}

template <typename T>
void Assign(QWidget* w, T*& member)
{
    member = static_cast<T*>(w);
}
} // namespace

void TMainForm::BuildControls(const FormDescription& form)
{
    for (const ControlDescription& c : form.controls) {
        QWidget* w = nullptr;
        if (c.cls == QLatin1String("TImage")) {
            auto* image = new TImage(this);
            image->setGeometry(c.left, c.top, c.width, c.height);
            image->SetAutoSize(c.autoSize);
            if (c.pictures.contains("Picture"))
                image->SetPicture(c.pictures.value("Picture"));
            w = image;
        } else if (c.cls == QLatin1String("TALProgressBar")) {
            auto* bar = new TALProgressBar(this);
            bar->setGeometry(c.left, c.top, c.width, c.height);
            bar->LoadBackground(c.pictures.value("Background"));
            bar->LoadBar(c.pictures.value("Bar"));
            bar->LoadPeak(c.pictures.value("Peak"));
            bar->LoadDecoration(c.pictures.value("Decoration"));
            bar->SetMax(c.max);
            bar->SetPeakX(c.peakOffsetX);
            w = bar;
        } else if (c.cls == QLatin1String("TImgBtn")) {
            auto* button = new TImgBtn(this);
            button->setGeometry(c.left, c.top, c.width, c.height);
            button->SetAutoSize(c.autoSize);
            button->SetFramesCount(static_cast<uint32_t>(c.framesCount));
            button->SetInterval(static_cast<uint32_t>(c.interval));
            if (c.pictures.contains("UpPict"))
                button->SetUpPict(c.pictures.value("UpPict"));
            if (c.pictures.contains("OverPict"))
                button->SetOverPict(c.pictures.value("OverPict"));
            if (c.pictures.contains("DownPict"))
                button->SetDownPict(c.pictures.value("DownPict"));
            if (c.pictures.contains("DisPict"))
                button->SetDisPict(c.pictures.value("DisPict"));
            if (c.pictures.contains("Picture"))
                button->SetPicture(c.pictures.value("Picture"));
            button->SetEnabled(c.enabled);
            if (c.handCursor)
                button->setCursor(Qt::PointingHandCursor);
            ConnectClick(button, c.onClick);
            w = button;
        } else if (c.cls == QLatin1String("TLabel")) {
            auto* label = new TLabel(this);
            label->setGeometry(c.left, c.top, c.width, c.height);
            label->setFont(LabelFont(c.font));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, c.font.color);
            label->setPalette(palette);
            label->setAlignment((c.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
            // The bold labels read left to right whatever the language.
            label->SetForceLeftToRight(c.font.bold);
            label->SetCaption(c.caption.toStdU16String());
            label->SetTag(c.tag);
            w = label;
        } else {
            // TPanel and anything this window does not know: a plain rectangle.
            w = new QWidget(this);
            w->setGeometry(c.left, c.top, c.width, c.height);
        }
        w->setObjectName(c.name);
        w->setProperty("tag", c.tag);
        w->setVisible(c.visible);
        controls_.push_back(w);

        static const QMap<QString, TLabel* TMainForm::*> labels = {
            {"downloadStatus", &TMainForm::downloadStatus}, {"lblStatus", &TMainForm::lblStatus},
            {"speedStatus", &TMainForm::speedStatus},       {"fileProgress", &TMainForm::fileProgress},
            {"totalProgress", &TMainForm::totalProgress},   {"Percentage", &TMainForm::Percentage}};
        static const QMap<QString, TImgBtn* TMainForm::*> buttons = {
            {"CloseBtn", &TMainForm::CloseBtn},         {"MinBtn", &TMainForm::MinBtn},
            {"ForumBtn", &TMainForm::ForumBtn},         {"FbBtn", &TMainForm::FbBtn},
            {"StartBtn", &TMainForm::StartBtn},         {"FullCheckBtn", &TMainForm::FullCheckBtn},
            {"engBtn", &TMainForm::engBtn},             {"secondlangBtn", &TMainForm::secondlangBtn},
            {"WebsiteBtn", &TMainForm::WebsiteBtn},     {"AccountBtn", &TMainForm::AccountBtn},
            {"DiscordBtn", &TMainForm::DiscordBtn}};
        if (labels.contains(c.name) && c.cls == QLatin1String("TLabel"))
            Assign(w, this->*labels.value(c.name));
        else if (buttons.contains(c.name) && c.cls == QLatin1String("TImgBtn"))
            Assign(w, this->*buttons.value(c.name));
        else if (c.name == QLatin1String("file_progress") && c.cls == QLatin1String("TALProgressBar"))
            Assign(w, file_progress);
        else if (c.name == QLatin1String("total_progress") && c.cls == QLatin1String("TALProgressBar"))
            Assign(w, total_progress);
        else if (c.name == QLatin1String("background") && c.cls == QLatin1String("TImage"))
            Assign(w, background);
        else if (c.name == QLatin1String("Panel1"))
            Panel1 = w;
    }
    if (!background || !file_progress || !total_progress || !CloseBtn || !StartBtn || !FullCheckBtn || !lblStatus ||
        !downloadStatus || !speedStatus || !Percentage || !fileProgress || !totalProgress || !Panel1)
        throw std::runtime_error("Form TMAINFORM lacks a control the window needs");
}

void TMainForm::ConnectClick(TImgBtn* button, const QString& handler)
{
    static const QMap<QString, void (TMainForm::*)()> handlers = {
        {"StartBtnClick", &TMainForm::StartBtnClick},       {"FullCheckBtnClick", &TMainForm::FullCheckBtnClick},
        {"CloseBtnClick", &TMainForm::CloseBtnClick},       {"MinBtnClick", &TMainForm::MinBtnClick},
        {"WebsiteBtnClick", &TMainForm::WebsiteBtnClick},   {"DiscordBtnClick", &TMainForm::DiscordBtnClick},
        {"FbBtnClick", &TMainForm::FbBtnClick},             {"AccountBtnClick", &TMainForm::AccountBtnClick},
        {"ForumBtnClick", &TMainForm::ForumBtnClick},       {"engBtnClick", &TMainForm::engBtnClick},
        {"secondlangBtnClick", &TMainForm::secondlangBtnClick}};
    const auto it = handlers.find(handler);
    if (it == handlers.end())
        return;
    const auto member = it.value();
    connect(button, &TImgBtn::clicked, this, [this, member] { RunGuarded([this, member] { (this->*member)(); }); });
}
