#include "images/SparseBlockTable.h"

#include <algorithm>

namespace qis {

void SparseBlockTable::push_back(std::uint64_t value)
{
    const std::uint64_t index = size_ / kPiece;
    if (index == pieces_.size())
        pieces_.emplace_back();
    auto& piece = pieces_[static_cast<std::size_t>(index)];
    if (value != 0 && !piece) {
        piece = std::make_unique<std::uint64_t[]>(kPiece); // zeroed
        ++heldPieces_;
    }
    if (piece)
        piece[size_ % kPiece] = value;
    ++size_;
}

std::uint64_t SparseBlockTable::nextHeld(std::uint64_t block) const
{
    while (block < size_) {
        const auto& piece = pieces_[static_cast<std::size_t>(block / kPiece)];
        if (!piece) {
            block = (block / kPiece + 1) * kPiece;
            continue;
        }
        for (std::uint64_t end = std::min(size_, (block / kPiece + 1) * kPiece); block < end; ++block)
            if (piece[block % kPiece] != 0)
                return block;
    }
    return size_;
}

} // namespace qis
