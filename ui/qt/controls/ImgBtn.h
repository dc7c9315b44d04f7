#pragma once
// The skinned image button: shows one of four pictures by its state (normal,
// hover, pressed, disabled) and plays any of them as an animation strip.
//
// A strip is a picture FramesCount times the control's height. Its top frame is
// stored as is; every later frame is stored as the XOR of its colour bytes with
// those of the frame before, and takes its alpha from the top frame. The button
// rebuilds the frames once when a picture changes (and on the first tick of its
// timer) and only swaps prepared frames on later ticks.
#include "Controls.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

enum class TImgBtnState : int {
    Disabled = 0,
    Down = 1,
    Over = 2,
    Up = 3,
};

class TImgBtn : public QWidget, public IButton {
    Q_OBJECT

public:
    explicit TImgBtn(QWidget* parent = nullptr);
    ~TImgBtn() override;

    const QImage& OverPict() const { return overPict_; }
    const QImage& DownPict() const { return downPict_; }
    const QImage& UpPict() const { return upPict_; }
    const QImage& DisPict() const { return disPict_; }

    // Store the picture and cut it into its frames with the control's current
    // size and FramesCount; what is shown changes at the next event or tick.
    void SetOverPict(const QImage& picture);
    void SetDownPict(const QImage& picture);
    void SetUpPict(const QImage& picture);
    void SetDisPict(const QImage& picture);

    uint32_t FramesCount() const { return framesCount_; }
    // Restarts the animation at frame 0. A non-zero count makes the next tick cut
    // all four pictures again; 0 is stored as 1 and keeps the frames as they are.
    void SetFramesCount(uint32_t count);

    uint32_t Interval() const { return interval_; }
    // Milliseconds between frames; 0 stops the timer until a non-zero interval.
    void SetInterval(uint32_t milliseconds);

    // Disabled shows DisPict, enabled shows UpPict (or their frame at the current
    // index). The Qt widget itself stays enabled so that a release still reaches
    // the button and clears its pressed flag.
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return enabled_; }

    // With AutoSize on, the control takes the size of every picture it shows.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // The picture on screen now: a frame or a whole picture. The window reads it
    // to cut fully transparent pixels out of its shape. SetPicture shows a picture
    // directly (the form description's initial picture); the next event or tick
    // replaces it with the state's picture.
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture);

    // A change notification from one of the four pictures: cuts it into its
    // frames. Throws std::runtime_error("Invalid picture!") for any other object.
    void OnChange(const QImage* sender);

    // The state machine's inputs; the Qt event handlers forward to these.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseEnter();
    void OnMouseLeave();

    TImgBtnState State() const { return state_; }
    uint32_t FrameIndex() const { return frameIndex_; }
    bool Pressed() const { return pressed_; }
    bool FramesPrepared() const { return framesPrepared_; }
    const std::vector<QImage>& Frames(TImgBtnState state) const;
    QTimer* Timer() { return &timer_; }

public slots:
    // One animation step: cuts the frames on the first tick, shows the current
    // state's picture at the frame index, then advances the index.
    void OnTimer();

signals:
    // Left button pressed and released on the enabled button.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void preprocess(const QImage& picture, std::vector<QImage>& frames);
    const QImage& ShownPicture(TImgBtnState state) const;
    void ShowPicture(const QImage& picture);
    void EnterState(TImgBtnState state);

    QImage overPict_;
    QImage downPict_;
    QImage upPict_;
    QImage disPict_;
    std::vector<QImage> overFrames_;
    std::vector<QImage> downFrames_;
    std::vector<QImage> upFrames_;
    std::vector<QImage> disFrames_;

    QImage picture_;
    bool autoSize_ = false;
    uint32_t framesCount_ = 1;
    uint32_t interval_ = 1000;
    bool enabled_ = true;
    bool pressed_ = false;
    bool clickArmed_ = false; // a left press on the enabled button awaits its release
    bool framesPrepared_ = false;
    uint32_t frameIndex_ = 0;
    TImgBtnState state_ = TImgBtnState::Up;
    QTimer timer_;
};
