#include "recovery/PreviewRead.h"

#include "recovery/carving/FileLayout.h"

#include <algorithm>

namespace qis {
namespace {

// Keeps the first `cap` bytes; past them, and once cancelled, every write
// fails, which makes the parser give up at its next piece.
class CappedSink : public DataSink {
public:
    CappedSink(PreviewBytes& into, std::size_t cap, const std::atomic<bool>& cancel)
        : into_(into), cap_(cap), cancel_(cancel)
    {
    }
    bool write(std::span<const std::uint8_t> data) override
    {
        if (!take(data.size()))
            return false;
        const std::size_t n = std::min(data.size(), cap_ - into_.bytes.size());
        into_.bytes.insert(into_.bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        return n == data.size() && into_.bytes.size() < cap_;
    }
    bool skip(std::uint64_t count) override
    {
        if (!take(count))
            return false;
        const std::uint64_t n = std::min<std::uint64_t>(count, cap_ - into_.bytes.size());
        into_.bytes.resize(into_.bytes.size() + static_cast<std::size_t>(n), 0);
        return n == count && into_.bytes.size() < cap_;
    }

private:
    bool take(std::uint64_t count)
    {
        if (into_.bytes.size() >= cap_ || cancel_.load(std::memory_order_relaxed)) {
            ++into_.offersPastCap;
            return false;
        }
        into_.offered += count;
        return true;
    }

    PreviewBytes& into_;
    std::size_t cap_;
    const std::atomic<bool>& cancel_;
};

} // namespace

PreviewBytes previewEntry(VolumeParser& parser, EntryHandle entry, std::size_t cap, const std::atomic<bool>& cancel)
{
    PreviewBytes preview;
    if (entry == kNoEntry || parser.isFolder(entry))
        return preview;
    preview.fileSize = parser.details(entry).size;
    if (cap == 0)
        return preview;
    CappedSink sink(preview, cap, cancel);
    parser.saveEntry(entry, sink);
    return preview;
}

PreviewBytes previewCarved(readWriteInterface& reader, const CarvedFile& file, std::size_t cap)
{
    PreviewBytes preview;
    const carve::FileLayout layout = file.layout();
    preview.fileSize = carve::layoutLength(layout);
    const std::uint64_t n = std::min<std::uint64_t>(preview.fileSize, cap);
    preview.bytes.resize(static_cast<std::size_t>(n));
    carve::readThroughLayout(reader, layout, 0, preview.bytes);
    preview.offered = n;
    return preview;
}

} // namespace qis
