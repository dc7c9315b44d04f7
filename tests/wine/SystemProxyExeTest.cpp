// launcher-cli.exe under Wine behind the proxy the Windows settings name, as the
// Internet options write them into the user's registry: a fixed proxy, and a
// proxy auto-config script served over HTTP that sends one host through the
// proxy and another direct. The proxy is Debian's squid on loopback; the origin
// behind it refuses every request that did not come through a proxy.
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

} // namespace
