// The room a run takes at its fullest: growth of every file, plus what one
// transfer's files hold twice while old and new versions exist together.
#include "run/SpaceCheck.h"

#include "Text.h"

#include <cstdint>
#include <gtest/gtest.h>

TEST(SpaceCheck, PeakCountsGrowthAndTheLargestTransfersCoexistingVersions)
{
    constexpr uint64_t Block = 4096;
    // The expected peaks are the growth of all files, plus the largest sum within one transfer of
    // bytes that exist twice, in whole blocks. Replacing 8 blocks with 10 grows by 2 and holds 8
    // twice: 10. With three replacements of equal size nothing grows; transfer 0 holds 4 + 3 and
    // transfer 1 holds 6, so the peak is 7. Kept compressed bytes count as held beside the new
    // ones: 10 + 1 + 9 = 20.
    struct Case {
        const char* what;
        std::vector<PlannedWrite> writes;
        uint64_t block;
        uint64_t peak;
    } cases[] = {
        {"nothing to write", {}, Block, 0},
        {"new files only: their size", {{.newBytes = 100, .transfer = 0}, {.newBytes = 5000, .transfer = 0}}, 1, 5100},
        {"whole blocks", {{.newBytes = 1, .transfer = 0}, {.newBytes = 4097, .transfer = 0}}, Block, 3 * Block},
        {"a replaced file holds both versions while it is written",
         {{.newBytes = 10 * Block, .oldBytes = 8 * Block, .transfer = 0}}, Block, 10 * Block},
        {"a shrinking file gives nothing back, and holds its new version twice",
         {{.newBytes = 2 * Block, .oldBytes = 8 * Block, .transfer = 0}}, Block, 2 * Block},
        {"the transfer whose files coexist the most counts, not every transfer",
         {{.newBytes = 4 * Block, .oldBytes = 4 * Block, .transfer = 0},
          {.newBytes = 3 * Block, .oldBytes = 3 * Block, .transfer = 0},
          {.newBytes = 6 * Block, .oldBytes = 6 * Block, .transfer = 1}},
         Block, 7 * Block},
        {"a large entry's kept compressed bytes exist beside its temporary",
         {{.newBytes = 10 * Block, .keptBytes = 9 * Block, .transfer = 0},
          {.newBytes = 1 * Block, .transfer = 1}},
         Block, 20 * Block},
        // Sizes a crafted manifest gives: a sum that wrapped would look small enough to fit.
        {"sizes whose sum passes the largest number stay at it",
         {{.newBytes = uint64_t(1) << 63, .transfer = 0}, {.newBytes = uint64_t(1) << 63, .transfer = 1},
          {.newBytes = 4 * Block, .transfer = 2}},
         Block, UINT64_MAX},
        {"a size within a block of the largest number",
         {{.newBytes = UINT64_MAX - 1, .transfer = 0}}, Block, UINT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PeakSpaceNeeded(c.writes, c.block), c.peak) << c.what;
}

// Units are decimal: 312'000'000 bytes are 312 MB, where units of 1,048,576 bytes would give about
// 298. Below a megabyte the amount keeps a decimal instead of showing zero.
TEST(SpaceCheck, AmountsInMegabytesOrGigabytes)
{
    EXPECT_EQ(Utf16ToUtf8(SpaceAmountText(400'000)), "0.4 MB");
    EXPECT_EQ(Utf16ToUtf8(SpaceAmountText(312'000'000)), "312 MB");
    EXPECT_EQ(Utf16ToUtf8(SpaceAmountText(1'400'000'000)), "1.4 GB");
    // The needed amount comes first and the free one second; swapped arguments would still read as
    // a plausible sentence.
    EXPECT_EQ(Utf16ToUtf8(NotEnoughSpaceText(1'400'000'000, 312'000'000, "/games/x")),
              "Not enough disk space: the update needs 1.4 GB, 312 MB are free on /games/x.");
}
