// Patches against full objects on one pair of versions, side by side in one run:
// the patch's size as a share of the full bzip2 object, the time to make it at
// each compression level asked for, and applying it against unpacking the full
// object. Both outputs go through MD5, as the launcher's unpacking does, and to
// no file, so that the disk does not decide. Run by bench/patch_bench.sh.
#include "MappedFile.h"
#include "patch/Patch.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Md5 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Md5() { EVP_DigestInit_ex(ctx, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx); }
    void Update(const void* d, size_t n) { EVP_DigestUpdate(ctx, d, n); }
    Digest Final()
    {
        Digest out{};
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx, out.data(), &len);
        return out;
    }
};

Digest Md5Of(const MappedFile& f)
{
    Md5 m;
    m.Update(f.Data(), f.Size());
    return m.Final();
}

MappedFile Map(const char* path)
{
    MappedFile f;
    std::string why;
    if (!f.Open(path, why)) {
        std::fprintf(stderr, "cannot map %s: %s\n", path, why.c_str());
        std::exit(1);
    }
    return f;
}

// Unpacks the bzip2 object the way the launcher does: 64 KiB output pieces into MD5.
Digest Unpack(const MappedFile& object)
{
    bz_stream s{};
    BZ2_bzDecompressInit(&s, 0, 0);
    std::vector<char> out(1 << 16);
    Md5 md5;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(object.Data()));
    s.avail_in = static_cast<unsigned>(std::min<size_t>(object.Size(), 1u << 30));
    int rc;
    do {
        s.next_out = out.data();
        s.avail_out = static_cast<unsigned>(out.size());
        rc = BZ2_bzDecompress(&s);
        md5.Update(out.data(), out.size() - s.avail_out);
    } while (rc == BZ_OK);
    BZ2_bzDecompressEnd(&s);
    if (rc != BZ_STREAM_END) std::fprintf(stderr, "the object does not unpack (%d)\n", rc);
    return md5.Final();
}

Digest ApplyFrom(const MappedFile& base, const Digest& baseMd5, const std::string& patch)
{
    Md5 md5;
    PatchApply apply(base.Data(), base.Size(), baseMd5);
    // Pieces as a transfer brings them.
    for (size_t at = 0; at < patch.size(); at += 16384)
        apply.Write(reinterpret_cast<const unsigned char*>(patch.data()) + at, std::min<size_t>(16384, patch.size() - at),
                    [&](const unsigned char* d, size_t n) {
                        md5.Update(d, n);
                        return true;
                    });
    apply.Finish();
    return md5.Final();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_patch BASE NEW NEW.bz2 LEVEL...\n");
        return 2;
    }
    const MappedFile base = Map(argv[1]);
    const MappedFile fresh = Map(argv[2]);
    const MappedFile object = Map(argv[3]);
    const Digest baseMd5 = Md5Of(base);
    const Digest want = Md5Of(fresh);
    std::printf("base %zu bytes, new %zu bytes, full object %zu bytes\n", base.Size(), fresh.Size(), object.Size());

    for (int i = 4; i < argc; ++i) {
        const int level = std::atoi(argv[i]);
        std::string patch;
        double t = Now();
        MakePatch(base.Data(), base.Size(), baseMd5, fresh.Data(), fresh.Size(),
                  [&](const unsigned char* d, size_t n) {
                      patch.append(reinterpret_cast<const char*>(d), n);
                      return true;
                  },
                  level);
        const double make = Now() - t;
        // Alternate the two so that neither gets the quieter moments of a shared machine.
        double apply = 0, unpack = 0;
        bool right = true;
        for (int round = 0; round < 2; ++round) {
            t = Now();
            right &= ApplyFrom(base, baseMd5, patch) == want;
            apply += Now() - t;
            t = Now();
            right &= Unpack(object) == want;
            unpack += Now() - t;
        }
        std::printf("level %2d: patch %zu bytes = %.2f%% of the full object (target <= 5%%), made in %.1f s; "
                    "apply %.2f s vs unpack %.2f s = %.2fx (target <= 1x)%s\n",
                    level, patch.size(), 100.0 * static_cast<double>(patch.size()) / static_cast<double>(object.Size()),
                    make, apply / 2, unpack / 2, apply / unpack, right ? "" : "  WRONG RESULT");
    }
    return 0;
}
