/*
 * Carries 32-bit pictures and pixel masks into GDI and reads bitmaps back, with one top-down
 * header layout shared by the code that moves pixels. A picture with alpha is premultiplied,
 * copied into a DIB section and blended from a memory DC; one without goes straight from its own
 * pixels to the target. Nothing is kept between calls: temporary DCs and bitmaps are released
 * before returning, while bitmaps and regions handed back belong to the caller.
 */
#include "Gdi.h"

#include <cstring>
#include <vector>

namespace {
// At 32 bits a pixel, rows need no padding, so a picture's pixel array matches the DIB's memory
// word for word.
BITMAPINFO TopDown(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top, as the core keeps them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
} // namespace

HBITMAP CreateDib(HDC dc, const RgbaImage& image, void** bits)
{
    BITMAPINFO info = TopDown(image.width, image.height);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap)
        return nullptr;
    // 0xAARRGGBB words are the B, G, R, A bytes of a 32-bit DIB.
    std::memcpy(pixels, image.pixels.data(), image.pixels.size() * sizeof(uint32_t));
    // This memory belongs to the bitmap and is valid only until the bitmap is deleted.
    if (bits)
        *bits = pixels;
    return bitmap;
}

void DrawOpaque(HDC dc, int x, int y, const RgbaImage& image)
{
    if (image.IsNull())
        return;
    BITMAPINFO info = TopDown(image.width, image.height);
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height), 0, 0, 0,
                      static_cast<UINT>(image.height), image.pixels.data(), &info, DIB_RGB_COLORS);
}

void DrawBlended(HDC dc, int x, int y, const RgbaImage& image)
{
    if (image.IsNull())
        return;
    if (!image.alpha) {
        DrawOpaque(dc, x, y, image);
        return;
    }
    // AC_SRC_ALPHA expects colours already multiplied by alpha: red 255 at alpha 128 must arrive
    // as 128.
    if (HBITMAP bitmap = CreateDib(dc, Premultiplied(image), nullptr)) {
        DrawDibPart(dc, {x, y, x + image.width, y + image.height}, bitmap, 0, 0, true);
        DeleteObject(bitmap);
    }
}

void DrawDibPart(HDC dc, const RECT& to, HBITMAP bitmap, int fromX, int fromY, bool alpha)
{
    HDC memory = CreateCompatibleDC(dc);
    if (!memory)
        return;
    // The previous bitmap is put back before the DC goes, so the caller can then delete its own or
    // select it elsewhere.
    HGDIOBJ old = SelectObject(memory, bitmap);
    const int w = to.right - to.left, h = to.bottom - to.top;
    if (alpha) {
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // Source and target share one size, so nothing is stretched; AlphaBlend fails if the
        // source rectangle reaches outside the bitmap.
        AlphaBlend(dc, to.left, to.top, w, h, memory, fromX, fromY, w, h, blend);
    } else {
        BitBlt(dc, to.left, to.top, w, h, memory, fromX, fromY, SRCCOPY);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
}

HRGN ToRegion(const PixelMask& mask)
{
    const std::vector<Rect> rects = mask.Rects();
    // Header and rectangles lie in one block: three rectangles take 32 + 3 * 16 = 80 bytes.
    std::vector<char> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(rects.size());
    header->nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    header->rcBound = {0, 0, mask.Width(), mask.Height()};
    auto* out = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
    for (size_t i = 0; i < rects.size(); ++i)
        out[i] = {static_cast<LONG>(rects[i].left), static_cast<LONG>(rects[i].top), static_cast<LONG>(rects[i].right),
                  static_cast<LONG>(rects[i].bottom)};
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

bool ShowLayered(HWND window, const RgbaImage& picture)
{
    // Premultiplied as MulDiv rounds (the Wine test holds the two side by side).
    const RgbaImage premultiplied = Premultiplied(picture);
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDib(screen, premultiplied, nullptr);
    bool shown = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // UpdateLayeredWindow works only on a window that has this style.
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
        SIZE size{picture.width, picture.height};
        POINT source{0, 0};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // The null position leaves the window where it is, while the size makes it as large as the
        // picture.
        shown = UpdateLayeredWindow(window, screen, nullptr, &size, memory, &source, 0, &blend, ULW_ALPHA) != FALSE;
        // DeleteObject fails on a bitmap still selected into a DC, so it is deselected first.
        SelectObject(memory, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(window, screen);
    return shown;
}

RgbaImage ReadDib(HDC dc, HBITMAP bitmap, int width, int height)
{
    RgbaImage out(width, height, false);
    BITMAPINFO info = TopDown(width, height);
    // GetDIBits requires that the bitmap is not selected into a DC at this moment.
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.pixels.data(), &info, DIB_RGB_COLORS);
    return out;
}
