// launcher-cli.exe under Wine bringing a changed file by its patch, published by
// publish (in the version's pack, beside its new objects): the base mapped for reading while the result is written in place
// through a mapping of its temporary, which then replaces the file.
#include "Publish.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "WineProcess.h"
#include "WineTest.h"
#include "manifest/Manifest.h"
#include "trust/Sha256.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
class PatchExe : public WineTest {
protected:
    void PublishGame()
    {
        PublishOptions o;
        o.gameDir = source.Path();
        o.outDir = served.Path();
        o.patchMinSize = 100'000;
        o.useStatCache = false;
        o.patchKinds = kinds;
        o.patchLevel = 3;
        Publish(o);
    }
    ProgramResult Run(const TestServer& s)
    {
        return RunWine(bin + "/launcher-cli.exe", {"--dir", game.Path(), "--base-address", s.BaseAddress()},
                       scratch.Path());
    }
    PatchKinds kinds;
    ScratchFolder source{"patch-exe-source"};
    ScratchFolder served{"patch-exe-served"};
    ScratchFolder game{"patch-exe-game"};
    ScratchFolder scratch{"patch-exe-scratch"};
};
} // namespace

// Each kind in turn, a file of its own: the first publish of a kind's file
// leaves the other kind's file as it was.
TEST_F(PatchExe, ChangedFileComesByItsPatch)
{
    TestServer server(served.Path());
    for (PatchKind kind : {PatchKind::ZstdFrom, PatchKind::SuffixDiff}) {
        const bool suffix = kind == PatchKind::SuffixDiff;
        SCOPED_TRACE(suffix ? "suffix diff" : "zstd");
        kinds = {!suffix, suffix};
        const std::string path = suffix ? "bin/program.bin" : "data/world.pak";
        const std::string v1 = RandomBytes(600'000, suffix ? 41 : 31);
        std::string v2 = v1;
        v2.replace(300'000, 2'000, RandomBytes(2'000, 32));
        WriteFileBytes(source / path, v1);
        PublishGame();
        ProgramResult first = Run(server);
        ASSERT_EQ(first.code, 0) << first.out << first.err;
        ASSERT_EQ(ReadFileBytes(game / path), v1);

        WriteFileBytes(source / path, v2);
        PublishGame();
        const std::string patch = path + ".bz2.patches/" + Md5Hex(v1) + "-" + Md5Hex(v2) + ".patch";
        ASSERT_TRUE(std::filesystem::exists(served / patch));
        server.ClearRequests();
        ProgramResult second = Run(server);
        EXPECT_EQ(second.code, 0) << second.out << second.err;
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(ReadFileBytes(game / path), v2);
        // From the version's pack, where the patch lies beside the new objects, not alone.
        FileSet entries;
        File self;
        PackList packs;
        ASSERT_TRUE(ReadManifest(ReadFileBytes(served / "files.xml"), entries, self, nullptr, nullptr, nullptr, &packs).ok);
        ASSERT_FALSE(packs.empty());
        const std::string newest = Sha256Hex(packs.back().object);
        const std::string newestPack = "store/" + newest.substr(0, 2) + "/" + newest;
        const std::string patchAlone = "store/" + StoreObjectName(ReadFileBytes(served / patch));
        EXPECT_EQ(server.Count("GET", newestPack), 1u);
        // A pack of this one patch holds its bytes alone, so it is the same object.
        if (patchAlone != newestPack) {
            EXPECT_EQ(server.Count("GET", patchAlone), 0u);
        }
        EXPECT_EQ(server.Count("GET", path + ".bz2"), 0u);
        EXPECT_EQ(server.Count("POST"), 0u);
        EXPECT_FALSE(std::filesystem::exists(game / (path + "\\partial")));
    }
}
