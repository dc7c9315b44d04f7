#pragma once
// Pictures and sizes at the screen's scale (high-DPI screens): a size scaled
// as Windows scales one (MulDiv, to the nearest pixel), and a picture drawn
// again at another size with an area filter, which neither blurs nor drops
// pixels the way a plain stretch does. An animation strip is scaled frame by
// frame: its frames below the first are stored as differences to the frame
// before (ImgBtnModel.h), which scaling the strip as one picture would ruin.
#include "RgbaImage.h"

// A length of the form at `percent` (100: the form's own size).
int Scaled(int length, int percent);

// The picture drawn at width x height: each new pixel the average of the part
// of the picture it covers, weighted by alpha, so that transparent pixels lend
// no colour to their neighbours' edges.
RgbaImage Resampled(const RgbaImage& picture, int width, int height);

// A strip of `frames` frames, each drawn at width x height and stored again as
// a strip the cut reads back into the scaled frames.
RgbaImage ResampledStrip(const RgbaImage& strip, int frames, int width, int height);

// A picture drawn at `drawnAt` (a percentage of the form's size) brought to
// `percent`: unchanged when the two agree, else drawn again at the size the
// scale gives it (a strip of `frames` frames frame by frame).
RgbaImage PictureAtScale(const RgbaImage& picture, int drawnAt, int percent, int frames);
