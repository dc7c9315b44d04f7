// An HTTP/2 server ends its connections now and then with a GOAWAY frame (nginx
// after keepalive_requests requests on one, CDN edges as they drain): the
// streams it did not take are refused, and the client must go on over a new
// connection. An install through many store objects and a large one, from nginx
// over HTTPS with HTTP/2 ending every connection after a few requests, reaches
// the published tree.
#include "LoopbackNginx.h"
#include "TransferFixture.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

class Http2Goaway : public TransferFixture {
protected:
    ShortTransferLimits limits;
};

TEST_F(Http2Goaway, AnInstallThroughManyObjectsReachesThePublishedTree)
{
    if (LoopbackNginx::Binary().empty())
        GTEST_SKIP() << "nginx is not installed";
    std::vector<PublishedFile> tree;
    for (int i = 0; i < 200; ++i)
        tree.push_back({.path = "data\\f" + std::to_string(i),
                        .content = "file " + std::to_string(i) + std::string(static_cast<size_t>(i % 9) * 500, 'x')});
    tree.push_back({.path = "big.pak", .content = RandomBytes(600'000, 77), .declaredSize = LargeFileSize + 1});
    Publish(served.Path(), tree, nullptr, "store/");
    TestCertificateAuthority ca;
    TrustAuthorityInTransfers trust(ca);
    LoopbackNginx nginx(served.Path(), ca, 5);

    EXPECT_EQ(RunWorker(nginx.BaseAddress()), std::nullopt) << testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    ExpectTree(tree);

    // Every answer came over HTTP/2, on many connections: each was ended by a GOAWAY.
    std::istringstream log(nginx.AccessLog());
    std::set<std::string> connections;
    size_t objects = 0;
    for (std::string status, protocol, connection, path; log >> status >> protocol >> connection >> path;) {
        EXPECT_EQ(protocol, "HTTP/2.0") << path;
        connections.insert(connection);
        objects += path.rfind("/store/", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(objects, tree.size());
    EXPECT_GE(connections.size(), objects / 5);
}

} // namespace
