// launcher-cli.exe under Wine behind the proxy the Windows settings name, as the
// Internet options write them into the user's registry: a fixed proxy, and a
// proxy auto-config script served over HTTP that sends one host through the
// proxy and another direct. The proxy is Debian's squid on loopback; the origin
// behind it refuses every request that did not come through a proxy.
//
// A proxy that asks for a password gets the one the player kept in Windows'
// Credential Manager.
//
// The settings are the whole prefix's: this suite runs alone (its CMake entry),
// and every test leaves the registry as it found it, with no value.
#include "SquidProxy.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "WineProcess.h"
#include "WineTest.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

constexpr char ConnectionsKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The user's proxy settings as the Internet options store them: a version, a
// counter, which settings are on, then the proxy, its bypass list and the
// script's address, each a length and its characters.
std::string ConnectionSettings(const std::string& proxy, const std::string& bypass, const std::string& script)
{
    std::string blob;
    auto add32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            blob += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto addText = [&](const std::string& text) {
        add32(static_cast<uint32_t>(text.size()));
        blob += text;
    };
    constexpr uint32_t Direct = 0x01, FixedProxy = 0x02, Script = 0x04;
    add32(0x46);
    add32(1);
    add32(Direct | (proxy.empty() ? 0 : FixedProxy) | (script.empty() ? 0 : Script));
    addText(proxy);
    addText(bypass);
    addText(script);
    blob += std::string(32, '\0');
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : blob)
        hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

class SystemProxyExe : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        if (IsSkipped())
            return;
        Forget();
    }
    void TearDown() override
    {
        if (!bin.empty())
            Forget();
    }
    void SetSettings(const std::string& hex)
    {
        const ProgramResult r = RunWine("reg", {"add", ConnectionsKey, "/v", "DefaultConnectionSettings", "/t",
                                                "REG_BINARY", "/d", hex, "/f"}, scratch.Path());
        ASSERT_EQ(r.code, 0) << r.err;
    }
    void Forget() { RunWine("reg", {"delete", ConnectionsKey, "/v", "DefaultConnectionSettings", "/f"}, scratch.Path()); }

    ScratchFolder scratch{"system-proxy-scratch"};
};

TEST_F(SystemProxyExe, InstallsThroughTheProxyTheWindowsSettingsName)
{
    SquidProxy squid;
    ASSERT_TRUE(squid.Ready()) << squid.Log();
    const std::string squidAt = "127.0.0.1:" + std::to_string(squid.Port());
    const std::vector<PublishedFile> files = {{.path = "game.exe", .content = "the game"},
                                              {.path = "data\\level.pak", .content = RandomBytes(300'000, 5)}};
    // The same release from a host the proxy must carry (127.0.0.1) and from one
    // the script sends direct (localhost); the script comes from the latter.
    ScratchFolder proxiedRoot("system-proxy-proxied"), directRoot("system-proxy-direct");
    Publish(proxiedRoot.Path(), files, nullptr, "store/");
    Publish(directRoot.Path(), files, nullptr, "store/");
    WriteFileBytes(directRoot / "proxy.pac", "function FindProxyForURL(url, host) {\n"
                                             "  if (host == \"127.0.0.1\") return \"PROXY " + squidAt + "\";\n"
                                             "  return \"DIRECT\";\n}\n");
    TestServer proxied(proxiedRoot.Path()), direct(directRoot.Path());
    proxied.OnlyThroughProxy(true);
    const std::string directAddress = "http://localhost:" + std::to_string(direct.Port()) + "/";
    const std::string script = directAddress + "proxy.pac";

    struct Case {
        const char* what;
        std::string settings;
        const TestServer* origin;
        std::string address;
    } cases[] = {
        {"a fixed proxy, loopback not bypassed", ConnectionSettings(squidAt, "<-loopback>", ""), &proxied,
         proxied.BaseAddress()},
        {"a script: this host through the proxy", ConnectionSettings("", "", script), &proxied, proxied.BaseAddress()},
        {"a script: that host direct", ConnectionSettings("", "", script), &direct, directAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetSettings(c.settings);
        ScratchFolder game("system-proxy-game");
        const_cast<TestServer*>(c.origin)->ClearRequests();
        const ProgramResult r =
            RunWine(bin + "/launcher-cli.exe", {"--dir", game.Path(), "--base-address", c.address}, scratch.Path());
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(ReadFileBytes(game / "data/level.pak"), files[1].content);
        const bool throughProxy = c.origin == &proxied;
        bool askedManifest = false;
        for (const RecordedRequest& request : c.origin->Requests()) {
            askedManifest |= request.path == "files.xml";
            if (request.path != "proxy.pac") {
                EXPECT_EQ(request.viaProxy, throughProxy) << request.path;
            }
        }
        EXPECT_TRUE(askedManifest);
    }
}

TEST_F(SystemProxyExe, SignsInToTheProxyWithTheCredentialsThePlayerKept)
{
    SquidProxy squid("player", "s3cret pass");
    ASSERT_TRUE(squid.Ready()) << squid.Log();
    const std::string squidAt = "127.0.0.1:" + std::to_string(squid.Port());
    const std::vector<PublishedFile> files = {{.path = "game.exe", .content = "the game"}};
    ScratchFolder root("system-proxy-guarded");
    Publish(root.Path(), files, nullptr, "store/");
    TestServer origin(root.Path());
    origin.OnlyThroughProxy(true);
    SetSettings(ConnectionSettings(squidAt, "<-loopback>", ""));
    const std::string keep = bin + "/win_keep_credentials.exe", name = "Game launcher: proxy " + squidAt;

    struct Case {
        const char* what;
        const char* password; // kept for the proxy; nullptr: none
        int exitCode;
    } cases[] = {
        {"the right password", "s3cret pass", 0},
        {"a wrong one", "wrong", 2},
        {"none kept", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.password) {
            ASSERT_EQ(RunWine(keep, {"keep", name, "player", c.password}, scratch.Path()).code, 0);
        } else {
            RunWine(keep, {"forget", name}, scratch.Path());
        }
        ScratchFolder game("system-proxy-game");
        origin.ClearRequests();
        const size_t refusedBefore = squid.Answered("407");
        const ProgramResult r =
            RunWine(bin + "/launcher-cli.exe", {"--dir", game.Path(), "--base-address", origin.BaseAddress()}, scratch.Path());
        EXPECT_EQ(r.code, c.exitCode) << r.out << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(ReadFileBytes(game / "game.exe"), "the game");
        } else {
            EXPECT_NE(r.err.find("The proxy server of this network asks for a user name and password"),
                      std::string::npos) << r.err;
            EXPECT_LE(squid.Answered("407") - refusedBefore, 8u);
            EXPECT_TRUE(origin.Requests().empty());
        }
        // Kept secrets are never shown.
        EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos);
        EXPECT_EQ((r.out + r.err).find("wrong"), std::string::npos);
    }
    RunWine(keep, {"forget", name}, scratch.Path());
}

} // namespace
