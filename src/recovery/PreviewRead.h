#pragma once

#include "filesystems/VolumeParser.h"
#include "images/readWriteInterface.h"
#include "recovery/carving/myJpg.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qis {

// The first bytes of a file, read to be looked at and not saved.
struct PreviewBytes {
    std::vector<std::uint8_t> bytes; // at most the cap asked for
    std::uint64_t fileSize = 0;      // the whole file's, as its record gives it
    // Bytes the source handed over, and how many times it handed more after
    // the cap was reached (a source that keeps streaming a large file past
    // the cap shows here).
    std::uint64_t offered = 0;
    std::uint64_t offersPastCap = 0;
    [[nodiscard]] bool whole() const { return bytes.size() >= fileSize; }
};

// Up to `cap` bytes of an entry's data, read as a save reads it (a deleted
// entry's as its save brings it back); the parser is stopped once the cap
// is reached or `cancel` is set, so a file of gigabytes costs only its start.
PreviewBytes previewEntry(VolumeParser& parser, EntryHandle entry, std::size_t cap,
                          const std::atomic<bool>& cancel);

// Up to `cap` bytes of a carved file, read from the disk through its layout.
PreviewBytes previewCarved(readWriteInterface& reader, const CarvedFile& file, std::size_t cap);

} // namespace qis
