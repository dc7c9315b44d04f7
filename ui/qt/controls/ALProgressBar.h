#pragma once
// The image progress bar's Qt face: a widget that shows the core's composed
// buffer in one copy, so that frequent progress reports do not flicker.
#include "run/Controls.h"
#include "ProgressBarModel.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class TALProgressBar : public QWidget, public IProgressBar {
    Q_OBJECT

public:
    explicit TALProgressBar(QWidget* parent = nullptr);
    ~TALProgressBar() override;

    ProgressBarModel& Model() { return model_; }
    const ProgressBarModel& Model() const { return model_; }

    int64_t Max() const override { return model_.Max(); }
    int64_t Position() const override { return model_.Position(); }
    // Each change is told to assistive technology as the bar's new value.
    void SetMax(int64_t max) override;
    void SetPosition(int64_t position) override;

    // The form description's way in (see ProgressBarModel).
    void LoadBackground(const QImage& image);
    void LoadBar(const QImage& image);
    void LoadPeak(const QImage& image);
    void LoadDecoration(const QImage& image);

    // The composed picture as it stands, the control's size, always opaque.
    QImage Buffer() const;

    // The scale its pictures are drawn at (100: the form's own size): the core
    // composes in the screen's pixels, the widget lies in the form's.
    void SetScale(int percent) { percent_ = percent; }
    int Scale() const { return percent_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int ToScreen(int length) const;
    int ToForm(int length) const;

    ProgressBarModel model_;
    int percent_ = 100;
};
