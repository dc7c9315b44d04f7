// The form at its screen's scale with Qt's own high-DPI support: places, sizes
// and fonts stay the form's (Qt lays them out at the device pixel ratio and
// draws text at its real size), while the pictures, and the controls' cores
// that compose and cut them, work in the screen's pixels: the pack's picture
// nearest to the scale, drawn again with the core's area filter only when the
// pack holds none at it, so that the painter never stretches one. A window
// moved to a screen of another scale is laid out anew.
#include "ALProgressBar.h"
#include "FormDescription.h"
#include "Image.h"
#include "ImgBtn.h"
#include "MainForm.h"
#include "QtImage.h"
#include "QtRegion.h"
#include "Resample.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

namespace {
RgbaImage Decode(std::string_view png)
{
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
        return {};
    return ToRgba(image);
}

// A picture drawn for `percent`, marked so that Qt shows it at the form's size.
QImage AtRatio(const RgbaImage& picture, int percent)
{
    QImage image = ToQImage(picture);
    image.setDevicePixelRatio(percent / 100.0);
    return image;
}
} // namespace

int TMainForm::ScreenPercent() const
{
    const QWindow* window = windowHandle();
    const qreal ratio = window ? window->devicePixelRatio() : screen()->devicePixelRatio();
    return qMax(1, qRound(ratio * 100));
}

RgbaImage TMainForm::PackPicture(int id, int frames) const
{
    const ScaledPicture picture = pack.GetImage(id, percent_);
    const RgbaImage image = Decode(picture.png);
    if (image.IsNull())
        throw std::runtime_error("No such image!");
    return PictureAtScale(image, picture.percent, percent_, frames);
}

QImage TMainForm::ScreenPicture(int id) const { return AtRatio(PackPicture(id), percent_); }

void TMainForm::ShowBackground()
{
    // The window takes the size of the picture drawn for the form.
    const RgbaImage form = ToRgba(PackImage(-1));
    setFixedSize(form.width, form.height);
    const RgbaImage shown = percent_ == 100 ? form : PackPicture(-1);
    // Premultiplied alpha, each channel rounded to the nearest integer; pixels
    // with alpha 0 take no mouse input: they are not part of the window's shape.
    layered_ = ToQImage(Premultiplied(shown));
    layered_.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    layered_.setDevicePixelRatio(percent_ / 100.0);
    setMask(ToRegion(Silhouette(shown, percent_)));
}

void TMainForm::LayOut(QWidget* control, const ControlDescription& c, bool first)
{
    const auto S = [this](int length) { return Scaled(length, percent_); };
    RgbaImage store;
    // The form's pictures are drawn at its own size; a button's strip is scaled frame by frame.
    const auto PictureOf = [&](const char* property) -> const RgbaImage* {
        const auto it = c.pictures.find(property);
        if (it == c.pictures.end())
            return nullptr;
        store = ControlPictureAtScale(c, Decode(it->second), percent_);
        return &store;
    };
    if (auto* image = dynamic_cast<TImage*>(control)) {
        if (first && PictureOf("Picture"))
            image->SetPicture(AtRatio(store, percent_));
    } else if (auto* bar = qobject_cast<TALProgressBar*>(control)) {
        ProgressBarModel& m = bar->Model();
        bar->SetScale(percent_);
        m.Resize(S(c.width), S(c.height));
        m.LoadBackground(PictureOf("Background") ? store : RgbaImage());
        m.LoadBar(PictureOf("Bar") ? store : RgbaImage());
        m.LoadPeak(PictureOf("Peak") ? store : RgbaImage());
        m.LoadDecoration(PictureOf("Decoration") ? store : RgbaImage());
        m.SetPeakX(S(c.peakOffsetX));
        bar->update();
    } else if (auto* button = qobject_cast<TImgBtn*>(control)) {
        ImgBtnModel& m = button->Model();
        button->SetScale(percent_);
        m.Resize(S(c.width), S(c.height));
        // The language's pictures come from the pack (ApplyLanguagePictures).
        m.SetFormPictures(PictureOf, first);
        button->update();
    }
}

void TMainForm::FollowScreenScale()
{
    const int percent = ScreenPercent();
    if (percent == percent_ || !form_)
        return;
    percent_ = percent;
    if (this == MainForm) {
        ShowBackground();
        update();
        return;
    }
    // The same controls (the worker holds them), each laid out anew.
    for (size_t i = 0; i < controls_.size() && i < form_->controls.size(); ++i)
        LayOut(controls_[i], form_->controls[i], false);
    background->SetPicture(ScreenPicture(-1));
    ApplyLanguagePictures();
    // A button shows a whole strip for a moment once its pictures are set; its
    // frame, at its own size, before the shape is cut from it.
    for (TImgBtn* button : Buttons())
        button->OnTimer();
    BuildRegion();
    setMask(region_);
    BuildHitMask();
    update();
}

void TMainForm::FollowScreenScaleSoon()
{
    // Once the event that told it is handled: the ratio is read again then.
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { FollowScreenScale(); }); });
}

bool TMainForm::event(QEvent* event)
{
    // Qt tells a window's widgets when it reaches another screen.
    if (event->type() == QEvent::ScreenChangeInternal)
        FollowScreenScaleSoon();
    return QWidget::event(event);
}
