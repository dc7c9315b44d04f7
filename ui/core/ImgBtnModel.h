#pragma once
// The image button without its window: four pictures by state (normal, hover,
// pressed, disabled), their animation strips cut into frames, the state machine
// and the frame index its timer advances. A face keeps one, forwards mouse
// events and timer ticks to it and shows Picture().
//
// A strip is a picture FramesCount times the control's height. Its top frame is
// stored as is; every later frame is stored as the XOR of its colour bytes with
// those of the frame before, and takes its alpha from the top frame. Frames are
// cut once when a picture changes (and on the first tick) and only swapped on
// later ticks.
#include "RgbaImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TImgBtnState : int {
    Disabled = 0,
    Down = 1,
    Over = 2,
    Up = 3,
};

enum class MouseButton { Left, Right, Middle };

class ImgBtnModel {
public:
    using Frame = std::shared_ptr<const RgbaImage>;

    // The control's name, for the message about a strip of the wrong size.
    std::string name;

    // The size of a new image control is 105 by 105 until the form or a picture
    // gives one.
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Resize(int width, int height);

    const RgbaImage& OverPict() const { return *overPict_; }
    const RgbaImage& DownPict() const { return *downPict_; }
    const RgbaImage& UpPict() const { return *upPict_; }
    const RgbaImage& DisPict() const { return *disPict_; }

    // Store the picture and cut it into its frames with the control's current
    // size and FramesCount; what is shown changes at the next event or tick.
    void SetOverPict(const RgbaImage& picture);
    void SetDownPict(const RgbaImage& picture);
    void SetUpPict(const RgbaImage& picture);
    void SetDisPict(const RgbaImage& picture);

    // The form description's pictures (`pictureOf` a property: null where the
    // form has none). At the start the form's first picture is shown; later
    // (the form laid out at another scale) the state's own picture again,
    // where the form gives the normal or the disabled one.
    void SetFormPictures(const std::function<const RgbaImage*(const char* property)>& pictureOf, bool first);
    // A language's pictures: disabled, normal (pressed too) and hover. All are
    // stored before any is shown: showing a whole animation strip resizes the
    // button for a moment, and a cut made then would find no frames.
    void SetLanguagePictures(const RgbaImage& disabled, const RgbaImage& up, const RgbaImage& over);

    uint32_t FramesCount() const { return framesCount_; }
    // Restarts the animation at frame 0. A non-zero count makes the next tick cut
    // all four pictures again; 0 is stored as 1 and keeps the frames as they are.
    void SetFramesCount(uint32_t count);

    uint32_t Interval() const { return interval_; }
    // Milliseconds between frames; the face's timer follows (0: stopped).
    void SetInterval(uint32_t milliseconds);

    // Disabled shows DisPict, enabled shows UpPict (or their frame at the index).
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // With AutoSize on, the control takes the size of every picture it shows.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // The picture shown now: a frame or a whole picture. SetPicture shows one
    // directly (the form description's initial picture).
    const RgbaImage& Picture() const { return *picture_; }
    const Frame& Shown() const { return picture_; }
    void SetPicture(const RgbaImage& picture);

    // A change notification from one of the four pictures: cuts it into its
    // frames. Throws std::runtime_error("Invalid picture!") for any other object.
    void OnChange(const RgbaImage* sender);

    // The state machine's inputs. MouseUp answers whether the release completes
    // a click: a left press and release on the enabled button, inside it.
    void MouseDown(MouseButton button, int x, int y);
    bool MouseUp(MouseButton button, int x, int y);
    void OnMouseEnter();
    void OnMouseLeave();
    // One animation step: cuts the frames on the first tick, shows the current
    // state's picture at the frame index, then advances the index.
    void OnTimer();

    TImgBtnState State() const { return state_; }
    uint32_t FrameIndex() const { return frameIndex_; }
    bool Pressed() const { return pressed_; }
    bool FramesPrepared() const { return framesPrepared_; }
    const std::vector<Frame>& Frames(TImgBtnState state) const;

    // Told whenever the shown picture changes (repaint), when AutoSize resizes
    // the control, and when the timer's period changes.
    std::function<void()> onShown;
    std::function<void(int, int)> onResized;
    std::function<void(uint32_t)> onInterval;

private:
    void preprocess(const RgbaImage& picture, std::vector<Frame>& frames);
    const Frame& ShownPicture(TImgBtnState state) const;
    void ShowPicture(const Frame& picture);
    void EnterState(TImgBtnState state);
    static Frame Make(const RgbaImage& image) { return std::make_shared<const RgbaImage>(image); }

    int width_ = 105;
    int height_ = 105;
    Frame overPict_ = Make({});
    Frame downPict_ = Make({});
    Frame upPict_ = Make({});
    Frame disPict_ = Make({});
    std::vector<Frame> overFrames_;
    std::vector<Frame> downFrames_;
    std::vector<Frame> upFrames_;
    std::vector<Frame> disFrames_;
    Frame picture_ = Make({});
    bool autoSize_ = false;
    uint32_t framesCount_ = 1;
    uint32_t interval_ = 1000;
    bool enabled_ = true;
    bool pressed_ = false;
    bool clickArmed_ = false; // a left press on the enabled button awaits its release
    bool framesPrepared_ = false;
    uint32_t frameIndex_ = 0;
    TImgBtnState state_ = TImgBtnState::Up;
};
