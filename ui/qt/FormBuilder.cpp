// Builds the form's controls from the form description, in its order.
#include "ALProgressBar.h"
#include "FormDescription.h"
#include "Image.h"
#include "ImgBtn.h"
#include "Label.h"
#include "MainForm.h"
#include "Text.h"

#include <QMap>

namespace {
QFont LabelFont(const FontDescription& d)
{
    QFont f(QString::fromStdString(d.face));
    // A negative height counts by its absolute value: -13 and 13 both give 13 pixels, 0 gives 1.
    // The size is set in pixels because TLabel::ShowInFace reads it back with pixelSize(), which
    // is -1 for a font sized in points.
    f.setPixelSize(d.height < 0 ? -d.height : qMax(1, d.height));
    f.setBold(d.bold);
    f.setStyleStrategy(d.clearType ? QFont::PreferAntialias : QFont::PreferDefault);
    return f;
}

// Stores the widget in a form member, with T deduced from the member's type. The static_cast
// checks nothing at run time, so the caller must have matched the control's class first.
template <typename T>
void Assign(QWidget* w, T*& member)
{
    member = static_cast<T*>(w);
}
} // namespace

// Makes one child widget per description, then names, records and binds it in steps shared by all
// classes. Geometry stays in the form's units, while LayOut reads percent_ to size pictures and
// models in screen pixels.
void TMainForm::BuildControls(const FormDescription& form)
{
    for (const ControlDescription& c : form.controls) {
        QWidget* w = nullptr;
        if (c.cls == "TImage") {
            auto* image = new TImage(this);
            image->setGeometry(c.left, c.top, c.width, c.height);
            // Set before LayOut: SetPicture resizes the control only if AutoSize is already on
            // when the picture arrives.
            image->SetAutoSize(c.autoSize);
            LayOut(image, c, true);
            w = image;
        } else if (c.cls == "TALProgressBar") {
            auto* bar = new TALProgressBar(this);
            bar->setGeometry(c.left, c.top, c.width, c.height);
            LayOut(bar, c, true);
            bar->SetMax(c.max);
            w = bar;
        } else if (c.cls == "TImgBtn") {
            auto* button = new TImgBtn(this);
            ImgBtnModel& model = button->Model();
            button->setGeometry(c.left, c.top, c.width, c.height);
            model.name = c.name;
            model.SetAutoSize(c.autoSize);
            model.SetFramesCount(static_cast<uint32_t>(c.framesCount));
            model.SetInterval(static_cast<uint32_t>(c.interval));
            LayOut(button, c, true);
            button->SetEnabled(c.enabled);
            if (c.handCursor)
                button->setCursor(Qt::PointingHandCursor);
            ConnectClick(button, QString::fromStdString(c.onClick));
            w = button;
        } else if (c.cls == "TLabel") {
            auto* label = new TLabel(this);
            label->setGeometry(c.left, c.top, c.width, c.height);
            // The form's font must be in place before the first SetFace: ShowInFace keeps its
            // pixel size as ownPixels_ and fits later captions from it.
            label->setFont(LabelFont(c.font));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor::fromRgba(c.font.color));
            label->setPalette(palette);
            label->SetLayoutRules(c.alignRight, c.font.bold, c.mirror);
            label->SetCaption(Utf8ToUtf16(c.caption));
            label->SetTag(c.tag);
            w = label;
        } else {
            // TPanel and anything this window does not know: a plain rectangle.
            w = new QWidget(this);
            w->setGeometry(c.left, c.top, c.width, c.height);
        }
        const QString name = QString::fromStdString(c.name);
        w->setObjectName(name);
        // engBtnClick and secondlangBtnClick read the tag from this property; a label's own Tag()
        // is set separately above.
        w->setProperty("tag", c.tag);
        w->setProperty("cls", QString::fromStdString(c.cls));
        w->setVisible(c.visible);
        // Plain rectangles are recorded too, so that controls_[i] matches form.controls[i]:
        // FollowScreenScale pairs them by index, and Buttons() takes the Tab order from here.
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
        // Name and class must both match, since Assign casts unchecked: a TImage named "CloseBtn"
        // leaves that member as it was. Of two controls with the same name and class, the later
        // one takes the member while both stay in controls_.
        if (labels.contains(name) && c.cls == "TLabel")
            Assign(w, this->*labels.value(name));
        else if (buttons.contains(name) && c.cls == "TImgBtn")
            Assign(w, this->*buttons.value(name));
        else if (c.name == "file_progress" && c.cls == "TALProgressBar")
            Assign(w, file_progress);
        else if (c.name == "total_progress" && c.cls == "TALProgressBar")
            Assign(w, total_progress);
        else if (c.name == "background" && c.cls == "TImage")
            Assign(w, background);
        else if (c.name == "Panel1")
            Panel1 = w;
    }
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
    // A handler name that is not in the table, such as an empty one, leaves the button without a
    // click action and raises no error.
    if (it == handlers.end())
        return;
    const auto member = it.value();
    // The member pointer is captured by value, so the lambda does not depend on the iterator. With
    // the form as context object, Qt drops the connection when the form is destroyed.
    connect(button, &TImgBtn::clicked, this, [this, member] { RunGuarded([this, member] { (this->*member)(); }); });
}
