// The block table that keeps only the pieces holding blocks: every entry
// reads back, the search for the next held block crosses empty pieces, and
// a table of millions of empty entries costs next to nothing.

#include "images/SparseBlockTable.h"

#include <gtest/gtest.h>

namespace qis {
namespace {

TEST(SparseBlockTable, KeepsHeldEntriesAndFindsTheNextAcrossEmptyPieces)
{
    constexpr std::uint64_t kPiece = SparseBlockTable::kPiece;
    const std::uint64_t held[] = {0, 5, kPiece - 1, 3 * kPiece + 7, 1000 * kPiece};
    SparseBlockTable table;
    const std::uint64_t size = 1000 * kPiece + 10;
    for (std::uint64_t b = 0, h = 0; b < size; ++b)
        table.push_back(h < std::size(held) && held[h] == b ? 2048 * (++h) : 0);
    ASSERT_EQ(table.size(), size);
    EXPECT_EQ(table.heldBytes(), 3 * kPiece * 8) << "pieces 0, 3 and 1000 only";
    for (std::size_t h = 0; h < std::size(held); ++h) {
        EXPECT_EQ(table[held[h]], 2048 * (h + 1));
        EXPECT_EQ(table[held[h] + 1], 0u);
        EXPECT_EQ(table.nextHeld(h == 0 ? 0 : held[h - 1] + 1), held[h]);
    }
    EXPECT_EQ(table.nextHeld(1000 * kPiece + 1), size);
    EXPECT_EQ(table[size], 0u);
}

} // namespace
} // namespace qis
