#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qis {

// A block table (virtual block number to a position in the image file, 0
// for a block the file does not hold) kept in pieces of kPiece entries, a
// piece only where some block of it is held. A sparse disk of 64 TiB in
// 1 MiB blocks has 64 Mi entries, 512 MiB as a flat table; here it costs
// what its held blocks need and 8 bytes per piece.
class SparseBlockTable {
public:
    static constexpr std::uint64_t kPiece = 4096;

    // Adds the next block's entry.
    void push_back(std::uint64_t value);
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // The entry of `block`, 0 past the end.
    [[nodiscard]] std::uint64_t operator[](std::uint64_t block) const
    {
        if (block >= size_)
            return 0;
        const auto& piece = pieces_[static_cast<std::size_t>(block / kPiece)];
        return piece ? piece[block % kPiece] : 0;
    }
    // The first block from `block` on whose entry is not 0, size() when none.
    [[nodiscard]] std::uint64_t nextHeld(std::uint64_t block) const;
    // Bytes of the pieces kept.
    [[nodiscard]] std::uint64_t heldBytes() const { return heldPieces_ * kPiece * sizeof(std::uint64_t); }

private:
    std::vector<std::unique_ptr<std::uint64_t[]>> pieces_;
    std::uint64_t size_ = 0;
    std::uint64_t heldPieces_ = 0;
};

} // namespace qis
