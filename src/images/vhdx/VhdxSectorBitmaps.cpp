#include "images/vhdx/VhdxSectorBitmaps.h"

namespace qis::vhdx {

void VhdxSectorBitmaps::configure(const VhdxLayout& layout, std::vector<std::uint64_t> chunkBitmaps,
                                  const VhdxOverlay* overlay)
{
    chunkRatio_ = layout.chunkRatio;
    sectorsPerBit_ = layout.logicalSectorSize / 512;
    bitsPerBlock_ = layout.blockSize / layout.logicalSectorSize;
    chunkBitmaps_ = std::move(chunkBitmaps);
    overlay_ = overlay;
}

VhdxSectorBitmaps::Presence VhdxSectorBitmaps::presence(const ImageFile& file, std::uint64_t block, std::uint64_t k)
{
    // A block's bits are a whole number of bytes (at least 256 bits) at its
    // place in the chunk's 1 MiB bitmap block; bits that cannot be read stay 0.
    const auto bits = cache_.get(block, static_cast<std::size_t>(bitsPerBlock_ / 8), [&](std::vector<std::uint8_t>& out) {
        const std::uint64_t chunk = block / chunkRatio_;
        if (chunk < chunkBitmaps_.size() && chunkBitmaps_[chunk] != 0) {
            int error = 0;
            readImageFile(file, overlay_, chunkBitmaps_[chunk] + (block % chunkRatio_) * out.size(), out, error);
        }
        return true;
    });
    const std::uint64_t first = k / sectorsPerBit_;
    if (first >= bitsPerBlock_)
        return {false, 1};
    bool inFile = false;
    const std::uint64_t end = bitRunEnd(*bits, BitOrder::LowFirst, first, bitsPerBlock_, inFile);
    return {inFile, (end - first) * sectorsPerBit_ - k % sectorsPerBit_};
}

} // namespace qis::vhdx
