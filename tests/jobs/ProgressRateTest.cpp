// The progress texts both front ends show, from positions at given seconds
// (no clock is read).

#include "jobs/ProgressRate.h"

#include <gtest/gtest.h>

#include <vector>

namespace qis {
namespace {

constexpr std::uint64_t kFourGiB = 4ull << 30;

struct Step {
    std::int32_t position;
    double seconds;
};

struct RateCase {
    const char* name;
    std::int32_t high;
    std::uint64_t bytes; // 0: the range counts items
    std::vector<Step> steps;
    std::string expected;
};

TEST(ProgressRate, TextsForBytesItemsEarlyAndStalledJobs)
{
    const RateCase cases[] = {
        {"nothing before a second has passed", 1000, kFourGiB, {{10, 0.5}, {100, 0.9}}, ""},
        {"nothing while the job has not moved", 1000, kFourGiB, {{0, 1.0}, {0, 3.0}}, ""},
        {"a steady copy", 1000, kFourGiB, {{100, 1.0}, {200, 2.0}},
         "819.2 MB of 4.0 GB, 409.6 MB/s, 8 s left"},
        // 409.6 MB/s, then a span at 819.2: the rate moves part of the way.
        {"a faster span is smoothed in", 1000, kFourGiB, {{100, 1.0}, {300, 2.0}},
         "1.2 GB of 4.0 GB, 532.5 MB/s, 5 s left"},
        {"spans under half a second leave the rate", 1000, kFourGiB, {{100, 1.0}, {900, 1.2}},
         "3.6 GB of 4.0 GB, 409.6 MB/s, 1 s left"},
        {"a stalled job says so instead of a time left", 1000, kFourGiB, {{100, 1.0}, {200, 2.0}, {200, 9.0}},
         "819.2 MB of 4.0 GB, no progress for 7 s"},
        {"a range of items has no byte rate", 10000, 0, {{1234, 10.0}}, "1 234 of 10 000, 1 min 11 s left"},
        {"a finished job has no time left", 1000, 1048576, {{1000, 2.0}}, "1.0 MB of 1.0 MB, 512.0 KB/s"},
        {"positions past the end count as the end", 100, 0, {{150, 2.0}}, "100 of 100"},
    };
    for (const RateCase& c : cases) {
        ProgressRate rate;
        rate.start(0);
        rate.setRange(0, c.high, 0);
        rate.setTotalBytes(c.bytes);
        for (const Step& s : c.steps)
            rate.update(s.position, s.seconds);
        EXPECT_EQ(rate.text(), c.expected) << c.name;
    }
}

TEST(ProgressRate, ANewRangeCountsItemsAndMeasuresAfresh)
{
    ProgressRate rate;
    rate.start(0);
    rate.setRange(0, 1000, 0);
    rate.setTotalBytes(kFourGiB);
    rate.update(500, 2.0);
    ASSERT_FALSE(rate.rateText().empty());
    rate.setRange(0, 40, 2.0);
    EXPECT_FALSE(rate.countsBytes());
    EXPECT_EQ(rate.rateText(), "");
    rate.update(10, 2.5);
    EXPECT_EQ(rate.text(), "") << "the new stretch has not run a second yet";
    rate.update(20, 4.0);
    EXPECT_EQ(rate.text(), "20 of 40, 2 s left");
    EXPECT_DOUBLE_EQ(*rate.fraction(), 0.5);
    rate.setRange(0, 0, 4.0);
    EXPECT_FALSE(rate.fraction().has_value()) << "an empty range has no fraction to show";
}

TEST(ProgressRate, DurationsCountsAndAmounts)
{
    const std::pair<double, const char*> durations[] = {
        {0, "0 s"},          {59.4, "59 s"},       {130, "2 min 10 s"}, {120, "2 min"},
        {754, "13 min"},     {7500, "2 h 5 min"}, {7200, "2 h"},        {-3, "0 s"},
    };
    for (auto [seconds, text] : durations)
        EXPECT_EQ(durationText(seconds), text) << seconds;
    const std::pair<std::uint64_t, const char*> counts[] = {
        {0, "0"}, {999, "999"}, {1000, "1 000"}, {1234567, "1 234 567"}};
    for (auto [count, text] : counts)
        EXPECT_EQ(groupedCount(count), text) << count;
    const std::pair<double, const char*> amounts[] = {
        {812, "812 bytes"}, {4096, "4.0 KB"}, {1288490189, "1.2 GB"}, {5.5 * 1099511627776.0 * 1024, "5632.0 TB"}};
    for (auto [bytes, text] : amounts)
        EXPECT_EQ(byteAmountText(bytes), text) << bytes;
}

} // namespace
} // namespace qis
