// The Windows libraries at work in one static executable under Wine: a
// bzip2-compressed XML document fetched from a loopback server, unpacked and parsed.
#include "TestCertificates.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "WineProcess.h"
#include "WineTest.h"

#include <gtest/gtest.h>

namespace {
class WineSmoke : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        exe = bin + "/win_smoke.exe";
    }
    std::string exe;
    ScratchFolder served{"wine-smoke-served"};
    ScratchFolder work{"wine-smoke-work"};
};
} // namespace

TEST_F(WineSmoke, LibrariesLinkedStaticallyAreSchannelCurlAndTheDebianVersions)
{
    ProgramResult r = RunWine(exe, {"--version"}, work.Path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Schannel"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bzip2/1.0.8"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("libsodium/"), std::string::npos) << r.out;
}

TEST_F(WineSmoke, FetchesUnpacksAndParsesFromLoopback)
{
    const std::string xml = "<files><normal name=\"a\"/><critical name=\"b\"/></files>";
    WriteFileBytes(served / "doc.xml.bz2", Bz2Compress(xml));
    TestServer server(served.Path());
    ProgramResult r = RunWine(exe, {server.BaseAddress() + "doc.xml.bz2"}, work.Path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("root files\nchildren 2\nblake2b "), std::string::npos) << r.out;
    EXPECT_EQ(server.Count("GET", "doc.xml.bz2"), 1u);
}

TEST_F(WineSmoke, MissingObjectIsAFailedFetch)
{
    TestServer server(served.Path());
    ProgramResult r = RunWine(exe, {server.BaseAddress() + "absent.bz2"}, work.Path());
    EXPECT_EQ(r.code, 2) << r.out << r.err;
}

TEST_F(WineSmoke, FetchesOverHttpsOnceTheAuthorityIsInTheRootStore)
{
    WriteFileBytes(served / "doc.xml.bz2", Bz2Compress("<files/>"));
    TestCertificateAuthority ca;
    TestServer server(served.Path(), &ca);
    const std::string trust = exe.substr(0, exe.rfind('/')) + "/win_trust_ca.exe";

    // Windows trusts a root once it is in the machine's root store. Wine's Schannel
    // does not decide trust itself (a program fetches from this server even
    // without the import), so here the import shows the set-up, not the refusal.
    ASSERT_EQ(RunWine(trust, {"add", ca.CaFile()}, work.Path()).code, 0);
    ProgramResult trusted = RunWine(exe, {server.BaseAddress() + "doc.xml.bz2"}, work.Path());
    EXPECT_EQ(RunWine(trust, {"remove", ca.CaFile()}, work.Path()).code, 0);
    EXPECT_EQ(trusted.code, 0) << trusted.err;
    EXPECT_NE(trusted.out.find("root files"), std::string::npos) << trusted.out;
}
