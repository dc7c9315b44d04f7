// A launcher with public keys: what it refuses (and that a refusal changes
// nothing on disk), key rotation, and the SHA-256 check while unpacking.
#include "InterceptingProxy.h"
#include "ServedFixture.h"
#include "trust/Sha256.h"
#include "TestSigning.h"
#include "Text.h"
#include "trust/UtcTime.h"

#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

// Every file under a folder with its content.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = ReadFileBytes(e.path().string());
    return files;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class SignedUpdate : public ServedFixture {
protected:
    // Release n: "a.txt" changes with every release, "data\b.bin" stays.
    std::vector<PublishedFile> Release(int n)
    {
        return {{.path = "a.txt", .content = "alpha v" + std::to_string(n), .timestamp = DoubleToBits(100.0 + n)},
                {.path = "data\\b.bin", .content = RandomBytes(200000, 7), .timestamp = DoubleToBits(100.0)}};
    }
    std::optional<int> RunWith(std::vector<std::string> keys)
    {
        ui.log.Clear();
        return RunWorker(server->BaseAddress(), {}, false,
                         [&](TDownloaderThread& w) { w.settings.publicKeys = std::move(keys); });
    }
    std::optional<int> RunSigned() { return RunWith({PublicKeyText(key.publicKey)}); }
    std::vector<std::string> Boxes() { return ui.log.With("box:"); }

    KeyPair key = NewKeyPair();
};

} // namespace

TEST_F(SignedUpdate, InstallsASignedTreeAndRecordsItsSerial)
{
    PublishSigned(served.Path(), Release(1), key, 100, Tomorrow());
    EXPECT_EQ(RunSigned(), std::nullopt);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadFile("a.txt"), "alpha v1");
    EXPECT_EQ(ReadFile("serial.dat"), "100\n");
    EXPECT_EQ(server->Count("GET", "files.xml.sig"), 1u);

    // The same manifest again is accepted; a newer one moves the record on.
    EXPECT_EQ(RunSigned(), std::nullopt);
    PublishSigned(served.Path(), Release(2), key, 250, Tomorrow());
    EXPECT_EQ(RunSigned(), std::nullopt);
    EXPECT_EQ(ReadFile("a.txt"), "alpha v2");
    EXPECT_EQ(ReadFile("serial.dat"), "250\n");
}

// Each attack on a folder that has accepted serial 100: the launcher names what
// was wrong, ends like a failed fetch, asks for no object and changes no file.
TEST_F(SignedUpdate, RefusalsChangeNothing)
{
    const std::string older = PublishSigned(served.Path(), Release(0), key, 50, Tomorrow());
    const std::string olderSig = ReadFileBytes(served / "files.xml.sig");
    PublishSigned(served.Path(), Release(1), key, 100, Tomorrow());
    ASSERT_EQ(RunSigned(), std::nullopt);
    ASSERT_EQ(ReadFile("serial.dat"), "100\n");
    const auto before = Snapshot(folder);

    const KeyPair other = NewKeyPair();
    const std::string evil = "evil content";
    struct Case {
        const char* name;
        std::function<void(const std::string& manifest)> attack;
        std::string expected;
        std::vector<std::string> keys; // empty: the right key
    } cases[] = {
        {"files.xml changed after signing",
         [&](const std::string& m) {
             WriteFileBytes(served / "files.xml", Replace(m, "path=\"a.txt\" size=\"", "path=\"a.txt\" size=\"1"));
         },
         "not signed with a key this launcher trusts"},
        {"an object changed with its MD5 and SHA-256 rewritten in the manifest",
         [&](const std::string& m) {
             const std::string object = Bz2Compress(evil);
             WriteFileBytes(served / "a.txt.bz2", object);
             std::string forged = Replace(m, Md5Hex("alpha v2"), Md5Hex(evil));
             forged = Replace(forged, Sha256Hex(Sha256Of("alpha v2")), Sha256Hex(Sha256Of(evil)));
             WriteFileBytes(served / "files.xml", forged);
         },
         "not signed with a key this launcher trusts"},
        {"signature missing", [&](const std::string&) { fs::remove(served / "files.xml.sig"); }, "sent no signature"},
        {"signature empty", [&](const std::string&) { WriteFileBytes(served / "files.xml.sig", ""); },
         "sent no signature"},
        {"signature truncated",
         [&](const std::string&) {
             WriteFileBytes(served / "files.xml.sig", ReadFileBytes(served / "files.xml.sig").substr(0, 40) + "\n");
         },
         "damaged or not a signature"},
        {"signature of another manifest",
         [&](const std::string&) { WriteFileBytes(served / "files.xml.sig", olderSig); },
         "not signed with a key this launcher trusts"},
        {"a wrong key", [&](const std::string&) {}, "not signed with a key this launcher trusts",
         {PublicKeyText(other.publicKey)}},
        {"a configured key that is no key", [&](const std::string&) {}, "not a valid key", {"no key at all"}},
        {"an older signed manifest after a newer one was accepted",
         [&](const std::string&) {
             WriteFileBytes(served / "files.xml", older);
             WriteFileBytes(served / "files.xml.sig", olderSig);
         },
         "older list of files (serial 50) than one this folder has already accepted (serial 100)"},
        {"an expired manifest",
         [&](const std::string&) { PublishSigned(served.Path(), Release(2), key, 200, UtcNow() - 60); },
         "expired on"},
        {"an entry without sha256",
         [&](const std::string& m) {
             WriteSigned(served.Path(), Replace(m, " sha256=\"" + Sha256Hex(Sha256Of("alpha v2")) + "\"", ""), key);
         },
         "no SHA-256 digest for \"a.txt\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string manifest = PublishSigned(served.Path(), Release(2), key, 200, Tomorrow());
        c.attack(manifest);
        server->ClearRequests();
        EXPECT_EQ(RunWith(c.keys.empty() ? std::vector<std::string>{PublicKeyText(key.publicKey)} : c.keys), 2);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("Update refused|", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(c.expected), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("Nothing was changed."), std::string::npos) << boxes[0];
        EXPECT_EQ(ui.log.With("status.tag=").back(), "3");
        EXPECT_EQ(server->Count("POST"), 0u);
        EXPECT_EQ(server->Count("GET", "a.txt.bz2"), 0u);
        EXPECT_EQ(Snapshot(folder), before);
    }
}

TEST_F(SignedUpdate, ContentWhoseSha256DiffersFailsLikeADigestMismatch)
{
    PublishSigned(served.Path(), Release(1), key, 100, Tomorrow());
    ASSERT_EQ(RunSigned(), std::nullopt);
    const std::string data = ReadFile("data.dat");
    // The manifest is signed, but names another SHA-256 for content whose MD5 it names rightly.
    const std::string m = PublishSigned(served.Path(), Release(2), key, 200, Tomorrow());
    WriteSigned(served.Path(), Replace(m, Sha256Hex(Sha256Of("alpha v2")), Sha256Hex(Sha256Of("alpha v3"))), key);
    EXPECT_EQ(RunSigned(), 2);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"a.txt|Hashes mismatch!|error"});
    EXPECT_EQ(ReadFile("a.txt"), "alpha v1");
    EXPECT_EQ(ReadFile("data.dat"), data);
}

TEST_F(SignedUpdate, RotationAcceptsEitherKey)
{
    const KeyPair next = NewKeyPair();
    const std::vector<std::string> both{PublicKeyText(key.publicKey), PublicKeyText(next.publicKey)};
    PublishSigned(served.Path(), Release(1), key, 100, Tomorrow());
    EXPECT_EQ(RunWith(both), std::nullopt);
    EXPECT_EQ(ReadFile("a.txt"), "alpha v1");
    PublishSigned(served.Path(), Release(2), next, 200, Tomorrow());
    EXPECT_EQ(RunWith(both), std::nullopt);
    EXPECT_EQ(ReadFile("a.txt"), "alpha v2");
    EXPECT_EQ(RunWith({PublicKeyText(next.publicKey)}), std::nullopt);
    EXPECT_EQ(RunWith({PublicKeyText(key.publicKey)}), 2); // the old key alone no longer
    EXPECT_TRUE(Boxes().size() == 1 && Boxes()[0].rfind("Update refused|", 0) == 0);

    // A signature file whose first line signs a newer manifest still signs this
    // one on its second line (a player between publish's two renames).
    const std::string m = PublishSigned(served.Path(), Release(3), next, 300, Tomorrow());
    WriteFileBytes(served / "files.xml.sig",
                   SignatureFileText({Sign("the next manifest", next.secretKey), Sign(m, next.secretKey)}));
    EXPECT_EQ(RunWith(both), std::nullopt);
    EXPECT_EQ(ReadFile("a.txt"), "alpha v3");
}

// The signature is asked for before the manifest, so that the manifest is checked
// as it arrives. A publish between the two requests leaves that signature older
// than the manifest: it is asked for again, and the new one is taken.
TEST_F(SignedUpdate, SignatureComesFirstAndAgainWhenOlderThanTheManifest)
{
    PublishSigned(served.Path(), Release(1), key, 100, Tomorrow());
    const std::string olderSig = ReadFileBytes(served / "files.xml.sig");
    server->ClearRequests();
    ASSERT_EQ(RunSigned(), std::nullopt);
    const std::vector<RecordedRequest> requests = server->Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "files.xml.sig");
    EXPECT_EQ(requests[1].path, "files.xml");
    EXPECT_EQ(server->Count("GET", "files.xml.sig"), 1u);

    PublishSigned(served.Path(), Release(2), key, 200, Tomorrow());
    server->AddRule({.method = "GET", .path = "files.xml.sig", .times = 1, .body = olderSig});
    server->ClearRequests();
    EXPECT_EQ(RunSigned(), std::nullopt);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadFile("a.txt"), "alpha v2");
    EXPECT_EQ(ReadFile("serial.dat"), "200\n");
    EXPECT_EQ(server->Count("GET", "files.xml.sig"), 2u);
}

TEST_F(SignedUpdate, WithoutAKeyASignedTreeInstallsAsAnyOther)
{
    PublishSigned(served.Path(), Release(1), key, 100, UtcNow() - 60); // expired, too: not looked at
    EXPECT_EQ(RunWith({}), std::nullopt);
    EXPECT_EQ(ReadFile("a.txt"), "alpha v1");
    EXPECT_FALSE(Exists("serial.dat"));
    EXPECT_EQ(server->Count("GET", "files.xml.sig"), 0u);
}

// An attacker on the path of a plain HTTP connection rewrites the manifest and
// the objects as they pass: the manifest no longer verifies, nothing changes.
TEST_F(SignedUpdate, AttackerInTheMiddleIsRefused)
{
    PublishSigned(served.Path(), Release(1), key, 100, Tomorrow());
    ASSERT_EQ(RunSigned(), std::nullopt);
    PublishSigned(served.Path(), Release(2), key, 200, Tomorrow());
    const auto before = Snapshot(folder);

    const std::string evil = "evil content";
    InterceptingProxy proxy([&](const std::string& path, std::string& body) {
        if (path == "/files.xml") {
            body = Replace(body, Md5Hex("alpha v2"), Md5Hex(evil));
            body = Replace(body, Sha256Hex(Sha256Of("alpha v2")), Sha256Hex(Sha256Of(evil)));
        } else if (path == "/a.txt.bz2" || path == "/download.php") {
            body = Bz2Compress(evil);
        }
    });
    ProxyEnvironment through(proxy.Address());
    ui.log.Clear();
    EXPECT_EQ(RunSigned(), 2);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("not signed with a key this launcher trusts"), std::string::npos) << Boxes()[0];
    EXPECT_GE(proxy.Rewritten(), 1u); // the attack really happened on the way
    EXPECT_EQ(Snapshot(folder), before);
}
