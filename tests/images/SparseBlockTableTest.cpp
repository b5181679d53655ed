// The block table that keeps only the pieces holding blocks: every entry
// reads back, the search for the next held block crosses empty pieces, and
// a table of millions of empty entries costs next to nothing; so a huge
// sparse image qemu-img makes opens and exports.

#include "images/SparseBlockTable.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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

// 12 TiB in 1 MiB blocks: a 96 MiB table, once refused as too large to
// load (and as large as ext4 lets the export be). The 8 MiB written at
// 10 TiB must be in the export.
TEST(SparseBlockTable, AHugeSparseVhdxQemuImgMakesOpensAndExports)
{
    test::TempDir dir;
    const auto image = dir / "huge.vhdx";
    ASSERT_EQ(test::runCommand("qemu-img create -q -f vhdx -o block_size=1M " + image.string() + " 12T && " +
                               "qemu-io -f vhdx -c 'write -q -P 0x33 10T 8M' " + image.string())
                  .exitCode,
              0);
    const auto out = dir / "huge.img";
    auto r = test::runQsalvage({"export", image.string(), "--output", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(out), 12ull << 40);
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes(2 << 20);
    in.seekg(static_cast<std::streamoff>((10ull << 40) + (7 << 20)));
    ASSERT_TRUE(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + (1 << 20), 0x33), 1 << 20);
    EXPECT_EQ(std::count(bytes.begin() + (1 << 20), bytes.end(), 0), 1 << 20);
}

} // namespace
} // namespace qis
