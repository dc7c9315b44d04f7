#pragma once
// What the release tests share: a game folder and an output folder, publishes
// and rollbacks with fixed times, the manifests read back with their root's
// attributes, signatures checked as launchers check them, and the tool itself
// for what it refuses.
#include "Compress.h"
#include "manifest/Manifest.h"
#include "Publish.h"
#include "Release.h"
#include "Store.h"
#include "TestPublish.h"
#include "Text.h"
#include "trust/Sha256.h"
#include "trust/Signature.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace release_test {

namespace fs = std::filesystem;

// A manifest as a launcher reads it, and its root's attributes.
struct Served {
    std::string text;
    FileSet entries;
    File self;
    ManifestSeal seal;
    std::string store;
    std::map<std::string, std::string> root;

    const File* Find(const std::string& path) const
    {
        File key;
        key.path = Utf8ToUtf16(path);
        const auto it = entries.find(key);
        return it == entries.end() ? nullptr : &*it;
    }
};

inline Served ReadServed(const std::string& path)
{
    Served s;
    s.text = ReadFileBytes(path);
    const ManifestResult r = ReadManifest(s.text, s.entries, s.self, &s.seal, &s.store);
    EXPECT_TRUE(r.ok) << path << ": " << Utf16ToUtf8(r.text);
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(s.text.c_str()));
    for (const pugi::xml_attribute a : doc.child("files").attributes()) s.root[a.name()] = a.value();
    return s;
}

// Path, content digest, time stamp and store object of every entry: what a
// version is, apart from serial and signature.
inline std::map<std::string, std::string> Versioned(const Served& s)
{
    std::map<std::string, std::string> v;
    for (const File& f : s.entries)
        v[Utf16ToUtf8(f.path)] = Md5Hex(f.hash) + " " +
                                 std::to_string(f.timestamp) + " " + (f.object ? Sha256Hex(*f.object) : "-");
    return v;
}

// Every file below a folder with its bytes: what "unchanged" means.
inline std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        files[fs::relative(e.path(), root).string()] = e.is_regular_file() ? ReadFileBytes(e.path()) : "<folder>";
    return files;
}

class ReleaseTest : public ::testing::Test {
protected:
    PublishSummary Run(double now, const std::string& channel = {}, std::optional<int> rollout = {},
                       std::optional<std::string> description = {})
    {
        PublishOptions o;
        o.gameDir = game;
        o.outDir = out;
        o.now = now;
        o.jobs = 2;
        o.useStatCache = false;
        o.keepVersions = keepVersions;
        o.gracePeriod = grace;
        o.signingKey = key;
        o.channel = channel;
        o.rollout = rollout;
        o.channelDescription = std::move(description);
        return Publish(o);
    }
    RollbackSummary Back(double now, const std::string& channel = {})
    {
        RollbackOptions o;
        o.outDir = out;
        o.channel = channel;
        o.signingKey = key;
        o.now = now;
        return Rollback(o);
    }
    // Empty folders and, for a signed case, a new key.
    void StartAfresh(bool sign)
    {
        fs::remove_all(scratch.Path());
        fs::create_directories(scratch.Path());
        key = sign ? std::optional<KeyPair>(NewKeyPair()) : std::nullopt;
    }
    void Write(const std::string& path, const std::string& content) const
    {
        WriteFileBytes(game + "/" + path, content);
    }
    Served Read(const std::string& manifest = "files.xml") const { return ReadServed(out + "/" + manifest); }

    // The bytes of the store object that `entry` names.
    std::string StoreBytes(const File& entry) const
    {
        EXPECT_TRUE(entry.object.has_value()) << Utf16ToUtf8(entry.path);
        return entry.object ? ReadFileBytes(StoreObjectPath(out, *entry.object)) : std::string();
    }

    // The manifest's signature file verifies it with the key, first line first,
    // as a launcher given the public key checks it.
    void ExpectSigned(const std::string& manifest) const
    {
        const std::string text = ReadFileBytes(out + "/" + manifest);
        const auto signatures = ParseSignatureFile(ReadFileBytes(out + "/" + manifest + ".sig"));
        ASSERT_TRUE(signatures.has_value()) << manifest;
        EXPECT_TRUE(Verify(text, signatures->front(), key->publicKey)) << manifest;
        EXPECT_FALSE(VerifyAny(text, *signatures, {NewKeyPair().publicKey})) << manifest;
    }

    // Every object a manifest names lies in the store under the SHA-256 of its bytes.
    void ExpectInStore(const Served& s, const std::string& what) const
    {
        for (const File& f : s.entries) {
            ASSERT_TRUE(f.object.has_value()) << what << ": " << Utf16ToUtf8(f.path);
            const std::string path = StoreObjectPath(out, *f.object);
            ASSERT_TRUE(fs::exists(path)) << what << ": " << Utf16ToUtf8(f.path);
            EXPECT_EQ(Sha256Of(ReadFileBytes(path)), *f.object) << what << ": " << Utf16ToUtf8(f.path);
        }
    }

    // The tool with `args`; its exit status, standard error in `err`.
    int Tool(const std::vector<std::string>& args, std::string* err = nullptr) const
    {
        std::string command = "'" PUBLISH_EXE "' --quiet";
        for (const std::string& a : args) command += " '" + a + "'";
        const std::string errFile = scratch / "stderr";
        command += " 2> '" + errFile + "' > /dev/null";
        const int status = std::system(command.c_str());
        if (err) *err = ReadFileBytes(errFile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ScratchFolder scratch{"publish-release-test"};
    std::string game = scratch / "game";
    std::string out = scratch / "out";
    std::optional<KeyPair> key;
    int keepVersions = 3;
    int64_t grace = 0;
};

} // namespace release_test
