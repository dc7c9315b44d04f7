// The whole-block decoder reads what a server sends. Whatever it accepts, libbz2
// must accept with the same content; anything else it must decline, never crash.
#include "unpack/Bz2BlockDecoder.h"

#include <bzlib.h>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t Limit = 1u << 20;
    static Bz2BlockDecoder decoder; // reused like a decoding thread's, with what earlier blocks left
    static std::string out;
    const std::string stream(reinterpret_cast<const char*>(data), size);
    size_t produced = 0;
    if (decoder.Decode(stream, out, produced, Limit) != Bz2BlockDecoder::Result::Done)
        return 0;
    std::string ref(Limit, '\0');
    auto n = static_cast<unsigned int>(Limit);
    if (BZ2_bzBuffToBuffDecompress(ref.data(), &n, const_cast<char*>(stream.data()), static_cast<unsigned int>(size), 0,
                                   0) != BZ_OK ||
        n != produced || ref.compare(0, n, out, 0, produced) != 0)
        std::abort();
    return 0;
}
