#pragma once

#include "images/BlockMappedReader.h"
#include "images/vhd/VhdLayout.h"
#include "images/SectorBitmapCache.h"

namespace qis {

// VHD images: dynamic (footer copy, dynamic header, BAT, blocks each behind
// a sector bitmap), differencing (laid out as dynamic, read over its parent:
// a sector whose bitmap bit is clear, or a block the BAT leaves out, is the
// parent's) and fixed (the disk as is, footer at the end).
class FileReadSeekVHD : public BlockMappedReader {
public:
    bool open(std::filesystem::path path) override;

    [[nodiscard]] const vhd::VhdLayout& layout() const { return layout_; }

protected:
    std::optional<SectorRun> mapSector(std::uint64_t sector) override;

private:
    bool openParentOf(const std::filesystem::path& path);

    vhd::VhdLayout layout_;
    std::uint64_t sectorsPerBlock_ = 0;
    std::uint64_t bitmapSectors_ = 0;
    bool differencing_ = false;
    // The sector bitmaps in front of the blocks of a differencing disk (bit 7
    // of byte 0 is the block's first sector; set: the sector is in this file).
    SectorBitmapCache bitmaps_{8u << 20};
};

} // namespace qis
