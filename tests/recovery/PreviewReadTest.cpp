// A preview read of an entry takes only the start of a file: the parser is
// stopped once the cap is in, however large the file is.

#include "recovery/PreviewRead.h"

#include <gtest/gtest.h>

namespace qis {
namespace {

// One file of `size` bytes (byte i is i mod 251), handed over in pieces as
// the parsers do, stopping when the sink refuses one; it counts the bytes
// it produced, as reading them from the image would cost.
class StreamingParser : public VolumeParser {
public:
    StreamingParser(std::uint64_t size, std::size_t piece, bool holes) : size_(size), piece_(piece), holes_(holes) {}
    std::vector<EntryHandle> topLevel() const override { return {1}; }
    EntryHandle firstChild(EntryHandle) const override { return kNoEntry; }
    EntryHandle nextSibling(EntryHandle) const override { return kNoEntry; }
    std::u16string name(EntryHandle) const override { return u"big.bin"; }
    bool isFolder(EntryHandle e) const override { return e == 0; }
    bool isDeleted(EntryHandle) const override { return false; }
    EntryDetails describe(EntryHandle) override
    {
        EntryDetails d;
        d.size = size_;
        return d;
    }
    void rename(EntryHandle, std::u16string) override {}
    bool saveEntry(EntryHandle, DataSink& out) override
    {
        std::vector<std::uint8_t> piece;
        for (std::uint64_t at = 0; at < size_;) {
            const std::uint64_t n = std::min<std::uint64_t>(piece_, size_ - at);
            produced += n;
            // Every other piece of a sparse file is a hole.
            if (holes_ && (at / piece_) % 2 == 1) {
                if (!out.skip(n))
                    return false;
            } else {
                piece.resize(static_cast<std::size_t>(n));
                for (std::size_t i = 0; i < n; ++i)
                    piece[i] = static_cast<std::uint8_t>((at + i) % 251);
                if (!out.write(piece))
                    return false;
            }
            at += n;
        }
        return true;
    }
    std::uint64_t produced = 0;

private:
    std::uint64_t size_;
    std::size_t piece_;
    bool holes_;
};

struct CapCase {
    std::uint64_t size;
    std::size_t piece;
    std::size_t cap;
    bool holes;
};

class PreviewOfAnEntry : public ::testing::TestWithParam<CapCase> {};

TEST_P(PreviewOfAnEntry, KeepsTheFirstBytesAndStopsTheParserAtTheCap)
{
    const CapCase c = GetParam();
    StreamingParser parser(c.size, c.piece, c.holes);
    const std::atomic<bool> cancel{false};
    const PreviewBytes p = previewEntry(parser, 1, c.cap, cancel);

    const std::uint64_t expected = std::min<std::uint64_t>(c.size, c.cap);
    ASSERT_EQ(p.bytes.size(), expected);
    EXPECT_EQ(p.fileSize, c.size);
    EXPECT_EQ(p.whole(), c.size <= c.cap);
    for (std::size_t i = 0; i < p.bytes.size(); ++i) {
        const bool hole = c.holes && (i / c.piece) % 2 == 1;
        ASSERT_EQ(p.bytes[i], hole ? 0 : i % 251) << "byte " << i;
    }
    // At most the piece that crossed the cap is read past it.
    EXPECT_LE(parser.produced, expected + c.piece);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewOfAnEntry,
                         ::testing::Values(CapCase{4ull << 30, 4096, 64 * 1024, false}, // 4 GiB, 16 pieces read
                                           CapCase{4ull << 30, 1000, 64 * 1024, true},  // the cap inside a piece
                                           CapCase{64 * 1024, 4096, 64 * 1024, false},  // exactly the cap
                                           CapCase{100, 4096, 64 * 1024, false},        // smaller than one piece
                                           CapCase{0, 4096, 64 * 1024, false}));

TEST(PreviewOfAnEntry, ACancelledReadStopsAtOnceAndAFolderReadsNothing)
{
    StreamingParser parser(1ull << 30, 4096, false);
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(previewEntry(parser, 1, 16 << 20, cancel).bytes.empty());
    EXPECT_LE(parser.produced, 4096u);

    const std::atomic<bool> go{false};
    const PreviewBytes folder = previewEntry(parser, 0, 1024, go);
    EXPECT_TRUE(folder.bytes.empty());
    EXPECT_EQ(folder.fileSize, 0u);
}

} // namespace
} // namespace qis
