#include "images/SectorBitmapCache.h"

namespace qis {
namespace {

bool bitAt(std::span<const std::uint8_t> bits, BitOrder order, std::uint64_t i)
{
    const std::uint64_t byte = i / 8;
    if (byte >= bits.size())
        return false;
    const unsigned shift = order == BitOrder::HighFirst ? 7 - i % 8 : i % 8;
    return ((bits[static_cast<std::size_t>(byte)] >> shift) & 1u) != 0;
}

} // namespace

std::uint64_t bitRunEnd(std::span<const std::uint8_t> bits, BitOrder order, std::uint64_t first, std::uint64_t end,
                        bool& set)
{
    set = bitAt(bits, order, first);
    const std::uint8_t same = set ? 0xFF : 0x00;
    std::uint64_t i = first + 1;
    while (i < end) {
        if (i % 8 == 0 && i + 8 <= end && i / 8 < bits.size() && bits[static_cast<std::size_t>(i / 8)] == same) {
            i += 8;
            continue;
        }
        if (bitAt(bits, order, i) != set)
            break;
        ++i;
    }
    return i;
}

void SectorBitmapCache::clear()
{
    std::lock_guard lock(mutex_);
    cache_.clear();
    cachedBytes_ = 0;
}

SectorBitmapCache::Bitmap SectorBitmapCache::get(std::uint64_t block, std::size_t bytes, const Loader& load)
{
    {
        std::lock_guard lock(mutex_);
        if (auto found = cache_.find(block); found != cache_.end())
            return found->second;
    }
    auto bitmap = std::make_shared<std::vector<std::uint8_t>>(bytes, 0);
    if (!load(*bitmap))
        return nullptr;
    std::lock_guard lock(mutex_);
    if (cachedBytes_ + bytes > maxBytes_) {
        cache_.clear();
        cachedBytes_ = 0;
    }
    cachedBytes_ += bytes;
    return cache_.emplace(block, std::move(bitmap)).first->second;
}

} // namespace qis
