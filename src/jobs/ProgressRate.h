#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qis {

// "812 bytes", "4.0 KB", "1.2 GB": steps of 1024, one decimal above bytes.
std::string byteAmountText(double bytes);
// "45 s", "2 min 10 s", "12 min", "3 h 5 min": whole seconds, coarser as it grows.
std::string durationText(double seconds);
// "10 000": digits in groups of three.
std::string groupedCount(std::uint64_t count);

// How far a job has come, how fast it goes and how long it still needs,
// from its progress range and position, its whole in bytes when the range
// maps to bytes, and the seconds since it began. The rate is measured over
// spans of at least half a second and smoothed, so that one slow read does
// not make the time left jump. Front ends feed it and show its texts.
class ProgressRate {
public:
    // A new job begins at `seconds`: what the last one measured is dropped.
    void start(double seconds);
    // A new range at `seconds` counts items until setTotalBytes says what
    // it stands for: a job in stretches may count bytes, then files.
    void setRange(std::int32_t low, std::int32_t high, double seconds);
    // The current range stands for `total` bytes; 0: it counts items.
    void setTotalBytes(std::uint64_t total);
    void update(std::int32_t position, double seconds);

    // "1.2 GB of 4.0 GB, 180.0 MB/s, 2 min 10 s left" for bytes, "1 234 of
    // 10 000, 2 min left" for items; empty until a second has passed and
    // the job has moved. A job that has not moved for a while says so
    // instead of a time left.
    [[nodiscard]] std::string text() const;
    // "1.2 GB of 4.0 GB" or "1 234 of 10 000".
    [[nodiscard]] std::string amountText() const;
    // "180.0 MB/s"; empty before the rate means anything or for items.
    [[nodiscard]] std::string rateText() const;
    // 0..1, none while the range is empty.
    [[nodiscard]] std::optional<double> fraction() const;
    [[nodiscard]] bool countsBytes() const { return totalBytes_ != 0; }

private:
    // Units done since the range's low end: bytes, or items.
    [[nodiscard]] double done() const;
    [[nodiscard]] double whole() const;
    [[nodiscard]] bool rateKnown() const;

    std::int32_t low_ = 0, high_ = 0, pos_ = 0;
    std::uint64_t totalBytes_ = 0;
    double startSeconds_ = 0, nowSeconds_ = 0;
    // The last sample the rate was measured from, and the last move.
    double sampleSeconds_ = 0, sampleDone_ = 0;
    double movedSeconds_ = 0;
    double rate_ = -1; // units a second; negative until measured
};

} // namespace qis
