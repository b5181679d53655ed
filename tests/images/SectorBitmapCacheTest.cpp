// The bit runs that split a differencing image's block between the file and
// its parent, in both bit orders, and the cache's bound.

#include "images/SectorBitmapCache.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qis {
namespace {

TEST(BitRunEnd, EndsWhereTheBitChangesInEitherOrderAndNeverPastEnd)
{
    // 0xF0 high-first is 1111 0000; low-first it is 0000 1111.
    const std::vector<std::uint8_t> bits{0xF0, 0xFF, 0xFF, 0x01};
    // order, first, end, run end, set
    const std::tuple<BitOrder, std::uint64_t, std::uint64_t, std::uint64_t, bool> cases[] = {
        {BitOrder::HighFirst, 0, 32, 4, true},
        {BitOrder::HighFirst, 4, 32, 8, false},
        {BitOrder::LowFirst, 0, 32, 4, false},
        {BitOrder::LowFirst, 4, 32, 25, true},  // whole bytes passed over, then bit 24 of 0x01
        {BitOrder::LowFirst, 9, 12, 12, true},  // stops at `end`
        {BitOrder::HighFirst, 31, 48, 32, true}, // 0x01's last bit high-first; past the bitmap bits are 0
        {BitOrder::HighFirst, 32, 48, 48, false},
    };
    for (const auto& [order, first, end, runEnd, set] : cases) {
        SCOPED_TRACE(first);
        bool got = !set;
        EXPECT_EQ(bitRunEnd(bits, order, first, end, got), runEnd);
        EXPECT_EQ(got, set);
    }
}

TEST(SectorBitmapCache, KeepsWhatWasReadWithinItsBoundAndNeverAFailedRead)
{
    SectorBitmapCache cache(2 * 64);
    int loads = 0;
    auto load = [&](std::vector<std::uint8_t>& bits) {
        ++loads;
        bits[0] = static_cast<std::uint8_t>(loads);
        return true;
    };
    EXPECT_EQ((*cache.get(1, 64, load))[0], 1);
    EXPECT_EQ((*cache.get(1, 64, load))[0], 1) << "kept";
    cache.get(2, 64, load);
    cache.get(3, 64, load); // past the bound: the cache starts again
    EXPECT_EQ((*cache.get(1, 64, load))[0], 4) << "read again";
    EXPECT_EQ(cache.get(9, 64, [](std::vector<std::uint8_t>&) { return false; }), nullptr);
    EXPECT_EQ(loads, 4);
}

} // namespace
} // namespace qis
