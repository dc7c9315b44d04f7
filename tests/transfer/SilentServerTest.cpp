// A server that answers with its headers and then sends nothing: the transfer
// fails once the silence lasts the time-out, the same way any failed transfer does.
#include "TransferFixture.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

class SilentServer : public TransferFixture {
    ShortTransferLimits limits;
};

TEST_F(SilentServer, FailsTheTransferItStalls)
{
    const std::string big = RandomBytes(300'000, 9);
    const std::vector<PublishedFile> files = {
        {.path = "big", .content = big, .declaredSize = LargeFileSize + 1},
        {.path = "small", .content = "small one"},
    };
    const std::string hint = "\nPath is case-sensitive - try to correct it.";
    struct Case {
        const char* name;
        FaultRule rule;
        std::optional<int> exitCode; // a failed manifest ends the run, a failed fetch the process
        Strings boxes;
    } cases[] = {
        {"manifest", {.path = "files.xml", .silentAfter = 0}, std::nullopt, {"Unable to download...||error"}},
        {"single object, in the middle", {.path = "big.bz2", .silentAfter = 100'000}, 0,
         {"Unable to download...|big|error"}},
        {"batch", {.method = "POST", .silentAfter = 0}, 0, {"Unable to download...|" + hint + "|error"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(served.Path(), files);
        server->ClearRules();
        server->AddRule(c.rule);
        EXPECT_EQ(RunUpdate(), c.exitCode);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(StatusTexts().back(), "Could not update files");
        EXPECT_FALSE(Exists("small"));
        EXPECT_TRUE(Partials().empty());
    }
}

} // namespace
