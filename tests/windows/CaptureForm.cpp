// win_capture_form.exe EXE OUT.png [X Y W H]: saves what the screen shows of the
// running launcher EXE's form as a PNG picture: the whole form, or the rectangle
// at (X, Y) of the form, W by H pixels. What the screen shows is what a player
// sees: the background form with the foreground form and its controls on top.
// Exit code 0 once saved, 1 when no launcher window shows or the picture cannot
// be written.
#include "Com.h"
#include "LauncherForm.h"

#include <cstdio>
#include <cwchar>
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
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    const UINT stride = static_cast<UINT>(width) * 4;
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

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: win_capture_form EXE OUT.png [X Y W H]\n");
        return 2;
    }
    const HWND form = FindLauncherForm(argv[1]);
    if (!form) {
        std::fprintf(stderr, "no launcher window\n");
        return 1;
    }
    // The background form is the owner; the foreground one lies exactly over it.
    const HWND background = GetWindow(form, GW_OWNER);
    RECT shown{};
    GetWindowRect(background ? background : form, &shown);
    int x = 0, y = 0, width = shown.right - shown.left, height = shown.bottom - shown.top;
    if (argc == 7) {
        x = _wtoi(argv[3]);
        y = _wtoi(argv[4]);
        width = _wtoi(argv[5]);
        height = _wtoi(argv[6]);
    }
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "empty rectangle\n");
        return 2;
    }

    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, picture);
    // CAPTUREBLT: the forms are layered windows, which a plain copy leaves out.
    const bool copied =
        BitBlt(memory, 0, 0, width, height, screen, shown.left + x, shown.top + y, SRCCOPY | CAPTUREBLT);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // The screen has no transparency.
    auto* pixels = static_cast<BYTE*>(bits);
    for (int i = 0; i < width * height; ++i)
        pixels[i * 4 + 3] = 0xff;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool written = copied && WritePng(argv[2], width, height, pixels);
    DeleteObject(picture);
    CoUninitialize();
    if (!written) {
        std::fprintf(stderr, "could not write the picture\n");
        return 1;
    }
    return 0;
}
