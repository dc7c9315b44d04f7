/*
 * Copies a rectangle of the screen into a memory bitmap with GDI, then has WIC encode the bitmap
 * as a PNG file. The bitmap uses the layout the encoder is asked for, so its pixels are passed on
 * without conversion. COM is started only around the encoding.
 */
#include "ScreenPng.h"

#include "Com.h"

#include <objbase.h>
#include <wincodec.h>

namespace {
// The pixels as 8-bit blue, green, red and alpha, top row first.
bool WritePng(const wchar_t* path, int width, int height, BYTE* pixels)
{
    Com<IWICImagingFactory> factory;
    Com<IWICStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    // SetPixelFormat may replace this with the nearest format the encoder supports, so it is
    // compared again before any pixels are written.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    const UINT stride = static_cast<UINT>(width) * 4;
    // The chain stops at the first failure. The frame has to be committed before the encoder,
    // which finishes the file.
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&factory))) &&
           SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromFilename(path, GENERIC_WRITE)) &&
           SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
           SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
           IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
           SUCCEEDED(frame->WritePixels(height, stride, stride * height, pixels)) && SUCCEEDED(frame->Commit()) &&
           SUCCEEDED(encoder->Commit());
}
} // namespace

bool SaveScreenPng(int left, int top, int width, int height, const wchar_t* path)
{
    if (width <= 0 || height <= 0)
        return false;
    BITMAPINFO info{};
    // The negative height puts the top row first. At 32 bits a pixel rows need no padding: a width
    // of 10 gives 40 bytes, the stride WritePng computes.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, picture);
    // CAPTUREBLT: layered windows too, which a plain copy leaves out.
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // The screen has no transparency.
    auto* pixels = static_cast<BYTE*>(bits);
    // The fourth byte of each pixel is alpha: for pixel 2 that is byte 11.
    for (int i = 0; i < width * height; ++i)
        pixels[i * 4 + 3] = 0xff;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool written = copied && WritePng(path, width, height, pixels);
    // The bitmap owns the memory behind `pixels`, so it must outlive WritePng.
    DeleteObject(picture);
    CoUninitialize();
    return written;
}
