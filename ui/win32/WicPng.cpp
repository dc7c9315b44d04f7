/*
 * Turns picture bytes in memory into an RgbaImage through a chain of WIC objects: stream, decoder,
 * first frame, format converter. A failed link ends the call with false and leaves the caller's
 * image untouched. Only the question about transparency may fail without stopping the work.
 */
#include "WicPng.h"

#include "Com.h"

#include "Win32.h"
#include <wincodec.h>


bool DecodePng(std::string_view bytes, RgbaImage& out)
{
    Com<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return false;
    Com<IWICStream> stream;
    // The stream reads the caller's memory without copying it, so the bytes must stay valid until
    // decoding ends.
    if (FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()))))
        return false;
    Com<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))
        return false;
    Com<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, &frame)))
        return false;
    WICPixelFormatGUID format{};
    frame->GetPixelFormat(&format);
    // Whether the picture carries alpha is a property of its format, as for the
    // toolkit's pictures: an opaque picture with an alpha channel still has one.
    Com<IWICComponentInfo> info;
    Com<IWICPixelFormatInfo2> formatInfo;
    // Stays TRUE if the format cannot be queried, which keeps the decoded alpha values.
    BOOL hasAlpha = TRUE;
    if (SUCCEEDED(factory->CreateComponentInfo(format, &info)) &&
        SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(&formatInfo))))
        formatInfo->SupportsTransparency(&hasAlpha);
    Com<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    UINT width = 0, height = 0;
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0)
        return false;
    // Sized to match the copy below, at four bytes a pixel: 100 by 50 pixels take rows of 400
    // bytes, 20000 in all.
    RgbaImage image(static_cast<int>(width), static_cast<int>(height), hasAlpha != FALSE);
    // B, G, R, A bytes are the core's 0xAARRGGBB words.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4, reinterpret_cast<BYTE*>(image.pixels.data()))))
        return false;
    // Formats without transparency get full alpha in each pixel: 0x00336699 becomes 0xff336699.
    if (!image.alpha)
        for (uint32_t& p : image.pixels)
            p |= 0xff000000u;
    out = std::move(image);
    return true;
}
