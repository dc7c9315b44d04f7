// The loopback server the transfer tests rely on: what it serves, how its
// faults reach a real client, and its TLS.
#include "TestCertificates.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "fetch/TransferSeam.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// `pieces` counts calls of the write callback, which lets a test see that a body came in parts.
// `status` stays 0 when no HTTP answer arrived.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    int pieces = 0;
};

// libcurl may call this many times for one body, so it appends. Returning anything but the full
// byte count would make libcurl abort the transfer with a write error.
size_t Collect(char* p, size_t size, size_t n, void* user)
{
    auto* f = static_cast<Fetched*>(user);
    f->body.append(p, size * n);
    ++f->pieces;
    return size * n;
}

// Sends a GET, or a POST when `post` is given. libcurl does not copy CURLOPT_POSTFIELDS, so the
// string must live until curl_easy_perform returns, and it is measured up to its first NUL, which
// a percent-escaped body does not contain.
Fetched Fetch(const std::string& url, const std::string* post = nullptr)
{
    Fetched f;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &f);
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, post->c_str());
    }
    ApplyTransferSetup(h, url);
    f.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
    curl_easy_cleanup(h);
    return f;
}

// Builds the form field for download.php: the '*'-separated names are compressed and then
// percent-escaped, because compressed bytes may include NUL, '&' or '+', which would break the
// form. The escaped copy belongs to libcurl and is released with curl_free.
std::string BatchBody(const std::string& names)
{
    std::string z = Bz2Compress(names);
    char* e = curl_escape(z.data(), static_cast<int>(z.size()));
    std::string body = std::string("files=") + e;
    curl_free(e);
    return body;
}

// A transfer without the seam verifies against libcurl's default CA bundle. Where
// that file is missing, libcurl fails before it looks at the peer at all: the
// machine is not set up, and no verification result can be shown on it.
::testing::AssertionResult DefaultCaBundleExists()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The age must be checked before cainfo and capath are read, because an old enough libcurl
    // returns a struct without those fields.
    if (info->age < CURLVERSION_NINTH) return ::testing::AssertionSuccess(); // libcurl does not say where it looks
    std::error_code ec;
    // A bundle file decides the result alone; the folder is looked at only when no file is
    // configured. With neither configured the check passes.
    if (info->cainfo) {
        if (std::filesystem::is_regular_file(info->cainfo, ec)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "set-up fault: libcurl's default CA bundle " << info->cainfo
               << " does not exist; Debian's ca-certificates package provides it (scripts/install-deps.sh)";
    }
    if (info->capath && !std::filesystem::is_directory(info->capath, ec))
        return ::testing::AssertionFailure()
               << "set-up fault: libcurl's default CA folder " << info->capath
               << " does not exist; Debian's ca-certificates package provides it (scripts/install-deps.sh)";
    return ::testing::AssertionSuccess();
}

class TestServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The .bz2 files hold plain text, so a matching body shows that the server sends stored
        // bytes as they are. The space and the two-byte UTF-8 letter in one path exercise URL
        // decoding.
        WriteFileBytes(root / "files.xml", "<files/>");
        WriteFileBytes(root / "a b/c\xC3\xA9.bz2", "ONE");
        WriteFileBytes(root / "d.bz2", "TWO");
    }
    ScratchFolder root;
};

TEST_F(TestServerTest, ServesFilesAndBatches)
{
    TestServer server(root.Path());
    EXPECT_EQ(Fetch(server.BaseAddress() + "files.xml").body, "<files/>");
    EXPECT_EQ(Fetch(server.BaseAddress() + "a%20b/c%C3%A9.bz2").body, "ONE");
    // An escaped slash (%2F) must lead to the same file as a plain one.
    EXPECT_EQ(Fetch(server.BaseAddress() + "a%20b%2Fc%C3%A9.bz2").body, "ONE");

    Fetched missing = Fetch(server.BaseAddress() + "nothing.bz2");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("<html>"), std::string::npos);

    // Batch names may use backslashes as manifests do, and the answer is the files' bytes joined
    // in the order asked: "ONE" then "TWO".
    std::string body = BatchBody("a b\\c\xC3\xA9.bz2*d.bz2");
    EXPECT_EQ(Fetch(server.BaseAddress() + "download.php", &body).body, "ONETWO");
    // One missing name replaces the whole answer: the "TWO" of the d.bz2 before it is not sent.
    body = BatchBody("d.bz2*E.bz2*d.bz2");
    EXPECT_EQ(Fetch(server.BaseAddress() + "download.php", &body).body, "Missing E.bz2");

    auto requests = server.Requests();
    // Four GETs, the 404 among them, and two POSTs. Index 2 is the %2F request, recorded with its
    // path decoded; index 4 is the first batch.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[2].path, "a b/c\xC3\xA9.bz2");
    EXPECT_EQ(requests[4].method, "POST");
    EXPECT_EQ(requests[4].batchNames, (std::vector<std::string>{"a b\\c\xC3\xA9.bz2", "d.bz2"}));
    EXPECT_EQ(server.Count("POST", "download.php"), 2u);
    EXPECT_EQ(server.Count("GET"), 4u);
}

TEST_F(TestServerTest, FaultsReachTheClient)
{
    TestServer server(root.Path());
    // Pieces cut at chosen offsets arrive as separate writes.
    server.AddRule({.path = "d.bz2", .times = 1, .body = std::string("0123456789"), .cuts = {2, 7}});
    Fetched cut = Fetch(server.BaseAddress() + "d.bz2");
    EXPECT_EQ(cut.body, "0123456789");
    // Cuts at 2 and 7 split the ten bytes into 2, 5 and 3. The client may see more parts than
    // that, hence "at least".
    EXPECT_GE(cut.pieces, 3);
    // The rule was used up: the file itself comes back.
    EXPECT_EQ(Fetch(server.BaseAddress() + "d.bz2").body, "TWO");

    // Without a Content-Length libcurl has no size to compare with, so the 8 bytes of the file
    // plus the 4 of "tail" count as a complete body.
    server.AddRule({.path = "files.xml", .skip = 0, .times = 1, .append = "tail", .contentLength = false});
    Fetched noLength = Fetch(server.BaseAddress() + "files.xml");
    EXPECT_EQ(noLength.code, CURLE_OK);
    EXPECT_EQ(noLength.body, "<files/>tail");

    // Here the length is announced, so closing after 3 of 8 bytes gives CURLE_PARTIAL_FILE, yet
    // those 3 bytes have already reached the callback.
    server.AddRule({.path = "files.xml", .times = 1, .closeAfter = 3});
    Fetched dropped = Fetch(server.BaseAddress() + "files.xml");
    EXPECT_EQ(dropped.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(dropped.body, "<fi");

    server.AddRule({.path = "files.xml", .times = 1, .status = 503});
    Fetched error = Fetch(server.BaseAddress() + "files.xml");
    EXPECT_EQ(error.status, 503);
    EXPECT_NE(error.body.find("503"), std::string::npos);
}

TEST_F(TestServerTest, HttpsNeedsTheTestAuthority)
{
    ASSERT_TRUE(DefaultCaBundleExists());
    TestCertificateAuthority ca;
    TestServer server(root.Path(), &ca);
    // rfind with position 0 can match only at the start, so this is a prefix test; the port
    // varies.
    EXPECT_EQ(server.BaseAddress().rfind("https://127.0.0.1:", 0), 0u);

    // Without the seam the system's trust store applies and the certificate fails.
    EXPECT_EQ(Fetch(server.BaseAddress() + "files.xml").code, CURLE_PEER_FAILED_VERIFICATION);

    {
        // Trusting an unrelated authority must not help. The block ends that trust before the
        // right authority is installed below.
        TestCertificateAuthority other("Another CA");
        TrustAuthorityInTransfers trust(other);
        EXPECT_EQ(Fetch(server.BaseAddress() + "files.xml").code, CURLE_PEER_FAILED_VERIFICATION);
    }
    TrustAuthorityInTransfers trust(ca);
    Fetched ok = Fetch(server.BaseAddress() + "files.xml");
    EXPECT_EQ(ok.code, CURLE_OK);
    EXPECT_EQ(ok.body, "<files/>");
    // A body of undeclared length must arrive whole over TLS as well.
    server.AddRule({.path = "d.bz2", .contentLength = false});
    EXPECT_EQ(Fetch(server.BaseAddress() + "d.bz2").body, "TWO");
}

} // namespace
