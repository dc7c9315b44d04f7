/*
 * Stores a button's pictures as shared frames and decides which one is shown. Each picture setter
 * cuts its strip into that state's frame list, mouse and enable events choose the state, and the
 * timer moves one frame index that all four states share. Every change of what is shown ends in
 * ShowPicture, which swaps a pointer, may adopt the picture's size and then calls onShown. Cutting
 * uses the size and frame count current at that moment, so set these before the pictures; after a
 * new non-zero count the next tick cuts again.
 */
#include "ImgBtnModel.h"

#include "MessageBox.h"
#include "Text.h"

#include <stdexcept>
#include <string>

// Only stores the numbers: frames already cut keep their old size and onResized is not called. Set
// the pictures again after a change of size.
void ImgBtnModel::Resize(int width, int height)
{
    width_ = width;
    height_ = height;
}

void ImgBtnModel::SetOverPict(const RgbaImage& picture)
{
    // Stored before the call because OnChange finds the frame list by comparing this object's
    // address.
    overPict_ = Make(picture);
    OnChange(overPict_.get());
}

void ImgBtnModel::SetDownPict(const RgbaImage& picture)
{
    downPict_ = Make(picture);
    OnChange(downPict_.get());
}

void ImgBtnModel::SetUpPict(const RgbaImage& picture)
{
    upPict_ = Make(picture);
    OnChange(upPict_.get());
}

void ImgBtnModel::SetDisPict(const RgbaImage& picture)
{
    disPict_ = Make(picture);
    OnChange(disPict_.get());
}

void ImgBtnModel::SetFormPictures(const std::function<const RgbaImage*(const char* property)>& pictureOf, bool first)
{
    // Only the normal and disabled pictures count, as SetEnabled below can enter no other state.
    bool givesState = false;
    if (const RgbaImage* p = pictureOf("UpPict")) {
        SetUpPict(*p);
        givesState = true;
    }
    if (const RgbaImage* p = pictureOf("OverPict"))
        SetOverPict(*p);
    if (const RgbaImage* p = pictureOf("DownPict"))
        SetDownPict(*p);
    if (const RgbaImage* p = pictureOf("DisPict")) {
        SetDisPict(*p);
        givesState = true;
    }
    if (first) {
        if (const RgbaImage* p = pictureOf("Picture"))
            SetPicture(*p);
    } else if (givesState) {
        // The flag stays as it is; the call is made to show the new picture at the current index.
        // A hover or pressed state becomes Up here.
        SetEnabled(enabled_);
    }
}

void ImgBtnModel::SetLanguagePictures(const RgbaImage& disabled, const RgbaImage& up, const RgbaImage& over)
{
    SetDisPict(disabled);
    SetUpPict(up);
    SetDownPict(up);
    SetOverPict(over);
    SetPicture(enabled_ ? up : disabled);
}

void ImgBtnModel::OnChange(const RgbaImage* sender)
{
    // Addresses are compared, not pixels. Make gives each stored picture its own object, so two
    // equal pictures still lead to their own lists.
    if (sender == overPict_.get())
        preprocess(*overPict_, overFrames_);
    else if (sender == downPict_.get())
        preprocess(*downPict_, downFrames_);
    else if (sender == upPict_.get())
        preprocess(*upPict_, upFrames_);
    else if (sender == disPict_.get())
        preprocess(*disPict_, disFrames_);
    else
        throw std::runtime_error("Invalid picture!");
}

void ImgBtnModel::SetFramesCount(uint32_t count)
{
    frameIndex_ = 0;
    if (count == 0) {
        framesCount_ = 1;
        return;
    }
    framesCount_ = count;
    // Leaves the cutting to OnTimer, so the size may still change before the next tick. Until then
    // the old frames stay in use.
    framesPrepared_ = false;
}

void ImgBtnModel::SetInterval(uint32_t milliseconds)
{
    interval_ = milliseconds;
    if (onInterval)
        onInterval(milliseconds);
}

void ImgBtnModel::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    // The state's frame at the current index rather than the whole base
    // picture: a whole strip would stretch an auto-sized button until the next
    // tick, and a cut made meanwhile would find no frames.
    EnterState(enabled ? TImgBtnState::Up : TImgBtnState::Disabled);
}

void ImgBtnModel::SetAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    if (autoSize_ && !picture_->IsNull() && (picture_->width != width_ || picture_->height != height_)) {
        Resize(picture_->width, picture_->height);
        if (onResized)
            onResized(width_, height_);
    }
}

void ImgBtnModel::SetPicture(const RgbaImage& picture) { ShowPicture(Make(picture)); }

const std::vector<ImgBtnModel::Frame>& ImgBtnModel::Frames(TImgBtnState state) const
{
    switch (state) {
    case TImgBtnState::Disabled: return disFrames_;
    case TImgBtnState::Down: return downFrames_;
    case TImgBtnState::Over: return overFrames_;
    case TImgBtnState::Up: break;
    }
    return upFrames_;
}

const ImgBtnModel::Frame& ImgBtnModel::ShownPicture(TImgBtnState state) const
{
    const std::vector<Frame>& frames = Frames(state);
    // The list is empty for a picture of exactly one frame, a null picture or one of the wrong
    // size; the whole picture is then shown. The modulo keeps the index within the list whatever
    // its length.
    if (!frames.empty())
        return frames[frameIndex_ % frames.size()];
    switch (state) {
    case TImgBtnState::Disabled: return disPict_;
    case TImgBtnState::Down: return downPict_;
    case TImgBtnState::Over: return overPict_;
    case TImgBtnState::Up: break;
    }
    return upPict_;
}

void ImgBtnModel::ShowPicture(const Frame& picture)
{
    picture_ = picture; // shared, not copied: a tick costs no pixel work
    if (autoSize_ && !picture_->IsNull() && (picture_->width != width_ || picture_->height != height_)) {
        Resize(picture_->width, picture_->height);
        if (onResized)
            onResized(width_, height_);
    }
    // Called after any resize, so a repaint already sees the new size.
    if (onShown)
        onShown();
}

void ImgBtnModel::EnterState(TImgBtnState state)
{
    state_ = state;
    ShowPicture(ShownPicture(state_));
}

// Replaces the list with framesCount_ complete frames. With a 20x10 button and 3 frames, a 20x30
// strip gives three 20x10 frames, a 20x10 picture gives none, and a 20x25 one brings up the
// message and gives none.
void ImgBtnModel::preprocess(const RgbaImage& picture, std::vector<Frame>& frames)
{
    frames.clear();
    if (picture.IsNull())
        return;
    const int W = width_;
    const int H = height_;
    if (picture.width == W && picture.height == H)
        return;
    // Multiplied in 64 bits, since a large frame count times the height could overflow an int.
    if (picture.width != W || static_cast<int64_t>(picture.height) != static_cast<int64_t>(framesCount_) * H) {
        const std::string caption = std::to_string(picture.width) + "x" + std::to_string(picture.height) + "; " +
                                    std::to_string(W) + "x" + std::to_string(static_cast<int64_t>(H) * framesCount_);
        const std::u16string text = u"Wymiarowości się nie zgadzają w \"" + Utf8ToUtf16(name) + u"\".";
        MessageBox(text, Utf8ToUtf16(caption), MsgIcon::None);
        return;
    }

    frames.reserve(framesCount_);
    // The running image: each pass changes it in place, and Make copies it, so frames already
    // stored stay as they were. A pixel 0x102030 with difference 0x000030 becomes 0x102000, and
    // the next strip row works on that result.
    RgbaImage frame = picture.Top(W, H);
    frames.push_back(Make(frame));
    for (uint32_t i = 1; i < framesCount_; ++i) {
        const int base = static_cast<int>(i) * H;
        for (int y = 0; y < H; ++y) {
            const uint32_t* diff = picture.Row(base + y);
            uint32_t* line = frame.Row(y);
            // Only the colour bytes: every frame keeps the top frame's alpha.
            for (int x = 0; x < W; ++x)
                line[x] ^= diff[x] & 0x00ffffffu;
        }
        frames.push_back(Make(frame));
    }
}

void ImgBtnModel::OnTimer()
{
    if (!framesPrepared_) {
        // Pictures set before FramesCount and the control's size were final get
        // their frames here.
        framesPrepared_ = true;
        preprocess(*overPict_, overFrames_);
        preprocess(*downPict_, downFrames_);
        preprocess(*upPict_, upFrames_);
        preprocess(*disPict_, disFrames_);
    }
    ShowPicture(ShownPicture(state_));
    // Advanced after showing, so a restarted animation begins with frame 0; three frames run 0, 1,
    // 2, 0. framesCount_ is never 0, which the modulo relies on.
    frameIndex_ = (frameIndex_ + 1) % framesCount_;
}

void ImgBtnModel::MouseDown(MouseButton button, int, int)
{
    if (button != MouseButton::Left)
        return;
    // A press on a disabled button disarms, so enabling it before the release does not produce a
    // click.
    clickArmed_ = enabled_;
    if (!enabled_)
        return;
    // While this is set, entering and leaving do not change the state, so the button keeps its
    // pressed look when dragged off.
    pressed_ = true;
    EnterState(TImgBtnState::Down);
}

bool ImgBtnModel::MouseUp(MouseButton button, int x, int y)
{
    if (button != MouseButton::Left || !enabled_) {
        pressed_ = false;
        if (button == MouseButton::Left)
            clickArmed_ = false;
        return false;
    }
    // The right and bottom edges are outside: at 105 by 105 the last point that counts is 104,
    // 104.
    const bool click = clickArmed_ && x >= 0 && y >= 0 && x < width_ && y < height_;
    clickArmed_ = false;
    pressed_ = false;
    EnterState(TImgBtnState::Up);
    return click;
}

void ImgBtnModel::OnMouseEnter()
{
    if (enabled_ && !pressed_)
        EnterState(TImgBtnState::Over);
}

void ImgBtnModel::OnMouseLeave()
{
    if (enabled_ && !pressed_)
        EnterState(TImgBtnState::Up);
}
