// Update runs whose way to the server the system's proxy settings decide: a fixed
// proxy with its bypass list, a proxy auto-config script's answer (proxies in
// order, DIRECT among them), the script failing. Then a proxy that asks for a
// password, and the window's question for it. The proxy is Debian's squid on
// loopback; the settings and the script's answers stand in for the system's, a
// recorder for the player.
#include "LoopbackPort.h"
#include "PrivateKeyring.h"
#include "ProxySignIn.h"
#include "fetch/ProxyAddress.h"
#include "Text.h"
#include "SquidProxy.h"
#include "TransferFixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct Way {
    const char* what;
    const char* fixed;  // the fixed proxy; "SQUID" and "DEAD" name the test's proxies
    const char* bypass;
    const char* script; // the script's answer for the origin; nullptr: the script gives none
    bool viaProxy;      // the origin must be reached through squid (else it is reached direct)
};

const Way Ways[] = {
    {"a fixed proxy", "SQUID", "<-loopback>", nullptr, true},
    {"a fixed proxy for http only", "https=DEAD;http=SQUID", "<-loopback>", nullptr, true},
    {"loopback goes direct, as on Windows", "SQUID", "", nullptr, false},
    {"the bypass list names the host", "SQUID", "<-loopback>;*.example;127.0.0.*", nullptr, false},
    {"a script's proxies in order", "", "", "PROXY DEAD; PROXY SQUID", true},
    {"a script's DIRECT after a dead proxy", "", "", "PROXY DEAD; DIRECT", false},
    {"a script that gives nothing: the fixed proxy", "SQUID", "<-loopback>", nullptr, true},
};

class SystemProxy : public TransferFixture, public testing::WithParamInterface<Way> {
protected:
    void TearDown() override
    {
        SetSystemProxySource({}, {});
        TransferFixture::TearDown();
    }
    ShortTransferLimits limits;
};

std::string Named(std::string text, const std::string& squid, const std::string& dead)
{
    for (auto [name, value] : {std::pair<std::string, std::string>{"SQUID", squid}, {"DEAD", dead}})
        for (size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
    return text;
}

TEST_P(SystemProxy, TheRunTakesTheWayTheSettingsGive)
{
    const Way& way = GetParam();
    SquidProxy squid;
    ASSERT_TRUE(squid.Ready()) << squid.Log();
    const std::string squidAt = "127.0.0.1:" + std::to_string(squid.Port());
    const std::string deadAt = "127.0.0.1:" + std::to_string(FreeLoopbackPort());

    const std::vector<PublishedFile> files = {{.path = "game.bin", .content = "the game"},
                                              {.path = "data\\level.pak", .content = RandomBytes(300'000, 3)},
                                              {.path = "data\\intro.txt", .content = "welcome"}};
    Publish(served.Path(), files, nullptr, "store/");
    server->OnlyThroughProxy(way.viaProxy);

    SystemProxySettings settings;
    settings.proxy = Named(way.fixed, squidAt, deadAt);
    settings.bypass = way.bypass;
    settings.scriptAddress = "http://wpad.example/proxy.pac";
    int asked = 0;
    SetSystemProxySource([&] { return settings; },
                         [&](const std::string& url, const SystemProxySettings&) -> std::optional<std::string> {
                             ++asked;
                             EXPECT_EQ(url.rfind(server->BaseAddress(), 0), 0u) << url;
                             if (!way.script)
                                 return std::nullopt;
                             return Named(way.script, squidAt, deadAt);
                         });

    EXPECT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectTree(files);
    // Once for the run's one host, not once per object.
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(server->Requests().empty());
    for (const RecordedRequest& r : server->Requests())
        EXPECT_EQ(r.viaProxy, way.viaProxy) << r.path;
}

INSTANTIATE_TEST_SUITE_P(Ways, SystemProxy, testing::ValuesIn(Ways), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
});

// The player at the window's question: the answers they give, one per question,
// then nothing (Cancel).
class ScriptedPlayer : public IProxySignInHandler {
public:
    explicit ScriptedPlayer(std::vector<std::optional<StoredCredentials>> answers) : answers_(std::move(answers))
    {
        SetProxySignInHandler(this);
    }
    ~ScriptedPlayer() override { SetProxySignInHandler(nullptr); }
    std::optional<StoredCredentials> Ask(const ProxySignInQuestion& question) override
    {
        asked.push_back(Utf16ToUtf8(question.text));
        return asked.size() <= answers_.size() ? answers_[asked.size() - 1] : std::nullopt;
    }
    std::vector<std::string> asked;

private:
    std::vector<std::optional<StoredCredentials>> answers_;
};

class ProxySignIn : public TransferFixture {
protected:
    ShortTransferLimits limits;
};

TEST_F(ProxySignIn, TheWindowAsksThePlayerAndTheRunGoesOnWithWhatTheyTyped)
{
    SquidProxy squid("player", "s3cret pass");
    ASSERT_TRUE(squid.Ready()) << squid.Log();
    const std::string proxy = "127.0.0.1:" + std::to_string(squid.Port());
    const StoredCredentials right{"player", "s3cret pass"}, wrong{"player", "guess"};
    const std::vector<PublishedFile> files = {{.path = "game.bin", .content = "the game"}};
    Publish(served.Path(), files, nullptr, "store/");
    server->OnlyThroughProxy(true);
    const std::string asks = "The proxy server " + proxy + " asks for a user name and password";
    const std::string refused = "The proxy server " + proxy + " did not accept";

    struct Case {
        const char* what;
        std::vector<std::optional<StoredCredentials>> answers;
        std::vector<std::string> questions; // how each question begins
        bool completes;
    } cases[] = {
        {"the right ones", {right}, {asks}, true},
        {"a typing error, then the right ones", {wrong, right}, {asks, refused}, true},
        {"wrong three times", {wrong, wrong, wrong}, {asks, refused, refused}, false},
        {"cancelled", {std::nullopt}, {asks}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder + "game.bin");
        ui.log.Clear();
        ScriptedPlayer player(c.answers);
        const std::optional<int> exit = RunWorker(server->BaseAddress(), "", false,
                                                  [&](TDownloaderThread& w) { w.settings.proxy = "http://" + proxy + "/"; });
        ASSERT_EQ(player.asked.size(), c.questions.size());
        for (size_t i = 0; i < c.questions.size(); ++i)
            EXPECT_EQ(player.asked[i].rfind(c.questions[i], 0), 0u) << player.asked[i];
        if (c.completes) {
            EXPECT_EQ(exit, std::nullopt) << testing::PrintToString(Boxes());
            ExpectTree(files);
        } else {
            EXPECT_FALSE(Exists("game.bin"));
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].rfind("Proxy sign-in failed|", 0), 0u) << Boxes()[0];
        }
    }
}

TEST_F(ProxySignIn, WhatTheProxyTookIsKeptInTheKeyringAndTheNextRunAsksNothing)
{
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Ready()) << keyring.Why();
    SquidProxy squid("player", "s3cret pass");
    ASSERT_TRUE(squid.Ready()) << squid.Log();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(squid.Port()) + "/";
    const std::vector<PublishedFile> files = {{.path = "game.bin", .content = "the game"}};
    Publish(served.Path(), files, nullptr, "store/");
    server->OnlyThroughProxy(true);
    auto run = [&] {
        ui.log.Clear();
        std::filesystem::remove(folder + "game.bin");
        return RunWorker(server->BaseAddress(), "", false, [&](TDownloaderThread& w) { w.settings.proxy = proxy; });
    };
    {
        ScriptedPlayer player({StoredCredentials{"player", "guess"}, StoredCredentials{"player", "s3cret pass"}});
        EXPECT_EQ(run(), std::nullopt) << testing::PrintToString(Boxes());
        EXPECT_EQ(player.asked.size(), 2u);
    }
    const std::optional<StoredCredentials> kept = ReadStoredCredentials(ProxyCredentialsName(proxy));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->user, "player");
    EXPECT_EQ(kept->password, "s3cret pass");
    ScriptedPlayer nobody({});
    EXPECT_EQ(run(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectTree(files);
    EXPECT_TRUE(nobody.asked.empty());
}

// A proxy on loopback that asks every request to sign in by one scheme and
// never lets one through; it keeps the Proxy-Authorization lines it was sent.
class AskingProxy {
public:
    explicit AskingProxy(std::string challenge) : challenge_(std::move(challenge))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 8);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~AskingProxy()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    std::vector<std::string> Answers() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }

private:
    void Serve()
    {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        std::vector<std::string> pending(1);
        while (!stop_) {
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                fds.push_back({accept(listener_, nullptr, nullptr), POLLIN, 0});
                pending.emplace_back();
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    continue;
                }
                pending[i].append(buf, static_cast<size_t>(n));
                for (size_t end; (end = pending[i].find("\r\n\r\n")) != std::string::npos;) {
                    Keep(pending[i].substr(0, end));
                    pending[i].erase(0, end + 4);
                    const std::string answer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " +
                                               challenge_ + "\r\nContent-Length: 0\r\n\r\n";
                    (void)!write(fds[i].fd, answer.data(), answer.size());
                }
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].fd >= 0)
                close(fds[i].fd);
    }
    void Keep(const std::string& head)
    {
        for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            if (line.rfind("Proxy-Authorization: ", 0) == 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                answers_.push_back(line.substr(21));
            }
        }
    }

    std::string challenge_;
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> answers_;
};

// Whichever scheme a proxy asks for is answered with the credentials given:
// Basic, Digest and NTLM (its first message). Negotiate and NTLM as the
// logged-on user need the system's own sign-in (Windows' SSPI), which neither
// Linux nor Wine offers here.
TEST_F(ProxySignIn, TheSchemeTheProxyAsksForIsAnswered)
{
    const std::vector<PublishedFile> files = {{.path = "game.bin", .content = "the game"}};
    Publish(served.Path(), files, nullptr, "store/");
    struct Case {
        const char* challenge;
        const char* answer; // how an answer of the run begins
    } cases[] = {
        {"Basic realm=\"office\"", "Basic cGxheWVyOnMzY3JldA=="}, // player:s3cret
        {"Digest realm=\"office\", nonce=\"5ccc069c403ebaf9\", qop=\"auth\"", "Digest username=\"player\""},
        {"NTLM", "NTLM TlRMTVNTUAAB"}, // "NTLMSSP", a negotiate message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.challenge);
        AskingProxy proxy(c.challenge);
        ui.log.Clear();
        RunWorker(server->BaseAddress(), "", false, [&](TDownloaderThread& w) {
            w.settings.proxy = "http://player:s3cret@127.0.0.1:" + std::to_string(proxy.Port()) + "/";
        });
        const std::vector<std::string> answers = proxy.Answers();
        EXPECT_TRUE(std::any_of(answers.begin(), answers.end(),
                                [&](const std::string& a) { return a.rfind(c.answer, 0) == 0; }))
            << testing::PrintToString(answers);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].rfind("Proxy sign-in failed|", 0), 0u) << Boxes()[0];
    }
}

TEST(CredentialStore, KeepsOneEntryPerNameInTheKeyringAndNothingWithoutOne)
{
    const std::string name = "Game launcher: proxy test.example:3128";
    {
        PrivateKeyring keyring;
        ASSERT_TRUE(keyring.Ready()) << keyring.Why();
        EXPECT_EQ(ReadStoredCredentials(name), std::nullopt);
        ASSERT_TRUE(KeepStoredCredentials(name, {"first", "pass one"}));
        ASSERT_TRUE(KeepStoredCredentials(name, {"second", "pass two"}));
        const std::optional<StoredCredentials> kept = ReadStoredCredentials(name);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->user, "second");
        EXPECT_EQ(kept->password, "pass two");
        EXPECT_EQ(ReadStoredCredentials(name + " other"), std::nullopt);
        ForgetStoredCredentials(name);
        EXPECT_EQ(ReadStoredCredentials(name), std::nullopt);
    }
    // No session bus: nothing is kept, and no bus is started for it.
    EXPECT_FALSE(KeepStoredCredentials(name, {"u", "p"}));
    EXPECT_EQ(ReadStoredCredentials(name), std::nullopt);
}

TEST(ProxyRoutes, ReadsTheListsTheSystemGives)
{
    struct Case {
        const char* list;
        const char* scheme;
        std::vector<std::string> routes;
    } cases[] = {
        {"proxy:8080", "https", {"http://proxy:8080"}},
        {"http=a:1;https=b:2", "https", {"http://b:2"}},
        {"http=a:1;https=b:2", "http", {"http://a:1"}},
        {"ftp=a:1;socks=s:1080", "http", {"socks4://s:1080"}},
        {"PROXY a:1; PROXY b:2; DIRECT", "http", {"http://a:1", "http://b:2", ""}},
        {"SOCKS5 s:1080;HTTPS t:443", "http", {"socks5h://s:1080", "https://t:443"}},
        {"DIRECT", "http", {""}},
        {" ; ", "http", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProxyRoutesFromList(c.list, c.scheme), c.routes) << c.list << " " << c.scheme;
}

TEST(ProxyRoutes, BypassListsAsTheInternetOptionsWriteThem)
{
    struct Case {
        const char* host;
        const char* bypass;
        bool direct;
    } cases[] = {
        {"localhost", "", true},
        {"127.0.0.1", "", true},
        {"127.0.0.1", "<-loopback>", false},
        {"intranet", "<local>", true},
        {"updates.example.com", "<local>", false},
        {"updates.example.com", "*.example.com", true},
        {"UPDATES.Example.com", "*.example.com", true},
        {"example.com", "*.example.com", false},
        {"10.1.2.3", "10.*;192.168.*", true},
        {"cdn.example.net", "https://*.example.net:443", true},
        {"cdn.example.net", "other.example.net", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BypassesProxy(c.host, c.bypass), c.direct) << c.host << " by " << c.bypass;
}

} // namespace
