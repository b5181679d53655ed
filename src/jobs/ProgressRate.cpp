#include "jobs/ProgressRate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qis {
namespace {

// Before this the rate is mostly the time the job took to get going.
constexpr double kFirstRateSeconds = 1.0;
// Shorter spans measure the page's own pauses more than the job.
constexpr double kSampleSeconds = 0.5;
// How much of each new span's rate goes into the one shown.
constexpr double kSmoothing = 0.3;
// Without a move for this long the time left means nothing.
constexpr double kStalledSeconds = 5.0;
// Further than this the time left is no help to anybody.
constexpr double kLongestLeft = 100.0 * 24 * 3600;

} // namespace

std::string byteAmountText(double bytes)
{
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string durationText(double seconds)
{
    const auto whole = static_cast<long long>(std::llround(seconds < 0 ? 0 : seconds));
    char text[48];
    if (whole < 60)
        std::snprintf(text, sizeof text, "%lld s", whole);
    else if (whole < 600 && whole % 60 != 0)
        std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "%lld min", (whole + 30) / 60);
    else if (const long long minutes = (whole + 30) / 60; minutes % 60 != 0)
        std::snprintf(text, sizeof text, "%lld h %lld min", minutes / 60, minutes % 60);
    else
        std::snprintf(text, sizeof text, "%lld h", minutes / 60);
    return text;
}

std::string groupedCount(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), " ");
    return digits;
}

void ProgressRate::start(double seconds)
{
    *this = ProgressRate{};
    startSeconds_ = nowSeconds_ = sampleSeconds_ = movedSeconds_ = seconds;
}

void ProgressRate::setRange(std::int32_t low, std::int32_t high, double seconds)
{
    // A new range is a new stretch of the job with a pace of its own.
    low_ = low;
    high_ = high;
    pos_ = low;
    totalBytes_ = 0;
    startSeconds_ = sampleSeconds_ = movedSeconds_ = nowSeconds_ = seconds;
    sampleDone_ = 0;
    rate_ = -1;
}

void ProgressRate::setTotalBytes(std::uint64_t total) { totalBytes_ = total; }

void ProgressRate::update(std::int32_t position, double seconds)
{
    if (position != pos_)
        movedSeconds_ = seconds;
    pos_ = position;
    nowSeconds_ = seconds;
    if (seconds - startSeconds_ < kFirstRateSeconds || seconds - sampleSeconds_ < kSampleSeconds)
        return;
    const double now = done();
    const double spanRate = std::max(0.0, now - sampleDone_) / (seconds - sampleSeconds_);
    rate_ = rate_ < 0 ? spanRate : rate_ + kSmoothing * (spanRate - rate_);
    sampleSeconds_ = seconds;
    sampleDone_ = now;
}

double ProgressRate::whole() const
{
    if (totalBytes_ != 0)
        return static_cast<double>(totalBytes_);
    return high_ > low_ ? static_cast<double>(high_) - low_ : 0;
}

double ProgressRate::done() const
{
    if (high_ <= low_)
        return 0;
    double part = (static_cast<double>(pos_) - low_) / (static_cast<double>(high_) - low_);
    part = part < 0 ? 0 : part > 1 ? 1 : part;
    return part * whole();
}

std::optional<double> ProgressRate::fraction() const
{
    if (high_ <= low_)
        return std::nullopt;
    return done() / whole();
}

bool ProgressRate::rateKnown() const { return rate_ >= 0 && done() > 0; }

std::string ProgressRate::amountText() const
{
    if (high_ <= low_)
        return {};
    if (totalBytes_ != 0)
        return byteAmountText(done()) + " of " + byteAmountText(whole());
    return groupedCount(static_cast<std::uint64_t>(done())) + " of " + groupedCount(static_cast<std::uint64_t>(whole()));
}

std::string ProgressRate::rateText() const
{
    if (totalBytes_ == 0 || !rateKnown())
        return {};
    return byteAmountText(rate_) + "/s";
}

std::string ProgressRate::text() const
{
    if (!rateKnown())
        return {};
    std::string text = amountText();
    if (nowSeconds_ - movedSeconds_ >= kStalledSeconds)
        return text + ", no progress for " + durationText(nowSeconds_ - movedSeconds_);
    if (const std::string rate = rateText(); !rate.empty())
        text += ", " + rate;
    const double left = whole() - done();
    if (left > 0 && rate_ > 0 && left / rate_ < kLongestLeft)
        text += ", " + durationText(left / rate_) + " left";
    return text;
}

} // namespace qis
