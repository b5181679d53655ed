#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace qis {

// Which end of a byte holds a bitmap's first bit.
enum class BitOrder { HighFirst, LowFirst };

// The run of bits from `first` on (below `end`) that equal bit `first`: its
// end, with `set` saying their value. Bits past the bitmap count as 0.
// Whole bytes of equal bits are passed over at once.
std::uint64_t bitRunEnd(std::span<const std::uint8_t> bits, BitOrder order, std::uint64_t first, std::uint64_t end,
                        bool& set);

// The per-block sector bitmaps of a differencing image, read when a block is
// first mapped and kept within a memory bound (a disk of terabytes has
// hundreds of MiB of them; past the bound the cache starts again). Several
// threads map sectors at once, so it is locked; a bitmap is read outside the
// lock, so they need not wait for one another's disk.
class SectorBitmapCache {
public:
    using Bitmap = std::shared_ptr<const std::vector<std::uint8_t>>;
    // Fills the bitmap it is given (already `bytes` long); false when it
    // cannot be read, which is not kept.
    using Loader = std::function<bool(std::vector<std::uint8_t>&)>;

    explicit SectorBitmapCache(std::uint64_t maxBytes) : maxBytes_(maxBytes) {}

    void clear();
    // The bitmap of `block`, `bytes` long: the one kept, or read by `load`;
    // nullptr when `load` fails.
    Bitmap get(std::uint64_t block, std::size_t bytes, const Loader& load);

private:
    const std::uint64_t maxBytes_;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, Bitmap> cache_;
    std::uint64_t cachedBytes_ = 0;
};

} // namespace qis
