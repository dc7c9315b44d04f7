#pragma once
// The image button's Qt face: a widget that forwards mouse events and its
// timer's ticks to the core's button and shows the core's current picture.
#include "run/Controls.h"
#include "ImgBtnModel.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

class TImgBtn : public QWidget, public IButton {
    Q_OBJECT

public:
    explicit TImgBtn(QWidget* parent = nullptr);
    ~TImgBtn() override;

    ImgBtnModel& Model() { return model_; }
    const ImgBtnModel& Model() const { return model_; }

    // The Qt widget itself stays enabled so that a release still reaches the
    // button and clears its pressed flag. A disabled button gives the focus
    // back to its window, so that no key presses it meanwhile.
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return model_.Enabled(); }

    // Pictures from Qt's side.
    void SetOverPict(const QImage& picture);
    void SetDownPict(const QImage& picture);
    void SetUpPict(const QImage& picture);
    void SetDisPict(const QImage& picture);
    void SetPicture(const QImage& picture);
    QImage OverPict() const;
    QImage DownPict() const;
    QImage UpPict() const;
    QImage DisPict() const;
    // The picture on screen now (a copy).
    QImage Picture() const;

    // The scale its pictures are drawn at (100: the form's own size): the core
    // works in the screen's pixels, the widget in the form's.
    void SetScale(int percent) { percent_ = percent; }
    int Scale() const { return percent_; }

    QTimer* Timer() { return &timer_; }
    void OnTimer() { model_.OnTimer(); }

signals:
    // Left button pressed and released on the enabled button.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int ToScreen(int length) const;
    int ToForm(int length) const;

    ImgBtnModel model_;
    QTimer timer_;
    int percent_ = 100;
};
