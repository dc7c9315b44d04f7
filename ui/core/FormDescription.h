#pragma once
// The form description (resource "TMAINFORM"): the form's own properties and
// its controls in order, with their pictures. JSON; pictures are base64 PNG,
// kept here as PNG bytes for the face to decode with its toolkit.
#include "RgbaImage.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct FontDescription {
    std::string face;
    int height = 0; // negative: character height in pixels
    uint32_t color = 0xff000000u; // 0xAARRGGBB
    bool bold = false;
    bool clearType = false;
};

struct ControlDescription {
    std::string name;
    std::string cls; // TImage, TALProgressBar, TImgBtn, TLabel, TPanel
    int left = 0, top = 0, width = 0, height = 0;
    int tag = 0;
    bool visible = true;
    bool enabled = true;
    bool autoSize = false;
    bool handCursor = false;
    std::string onClick;
    std::string caption; // UTF-8
    bool alignRight = false;
    // In a language written right to left the label's alignment is mirrored;
    // false keeps it as designed (a description without it mirrors).
    bool mirror = true;
    FontDescription font;
    int64_t max = 100;
    int peakOffsetX = 0;
    int framesCount = 1;
    int interval = 1000;
    std::map<std::string, std::string> pictures; // PNG bytes by property name: Background, Bar, UpPict, Picture, ...
};

struct FormDescription {
    std::string caption;
    int clientWidth = 0;
    int clientHeight = 0;
    FontDescription font;
    std::vector<ControlDescription> controls;
};

// A control's picture, drawn at the form's size, brought to `percent` of it
// (a high-DPI screen's scale); a button's animation strip (FramesCount frames
// of its height) frame by frame.
RgbaImage ControlPictureAtScale(const ControlDescription& c, const RgbaImage& picture, int percent);

// Parses a description; false with a reason when it is not one.
bool ParseFormDescription(std::string_view json, FormDescription& out, std::string* error);

// The description the executable carries (resource "TMAINFORM"), parsed and
// checked; throws std::runtime_error with the reason otherwise.
FormDescription LoadFormDescription();

// The controls the window cannot do without; empty when all are there, else the
// first missing one's name.
std::string MissingControl(const FormDescription& form);
