#include "ui/QtJobReporter.h"

#include "ui/MessageSink.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>
#include <QWidget>

#include <chrono>

namespace qis::ui {
namespace {

// How often the rate text and the taskbar bar change at most.
constexpr double kRateShownEvery = 0.25;

std::function<double()>& clockInUse()
{
    static std::function<double()> clock;
    return clock;
}

double now()
{
    if (const auto& clock = clockInUse())
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void QtJobReporter::useClock(std::function<double()> clock) { clockInUse() = std::move(clock); }

QtJobReporter::QtJobReporter(QWidget* page, QLabel* status, QProgressBar* progress, QLabel* detail)
    : page_(page), status_(status), progress_(progress), detail_(detail), receiver_(std::make_unique<QObject>())
{
}

QtJobReporter::~QtJobReporter() { taskbar_.clear(); }

void QtJobReporter::showRateIn(QLabel* label) { rate_ = label; }

void QtJobReporter::silence()
{
    silenced_ = true;
    taskbar_.clear();
}

void QtJobReporter::soonOnPageThread(std::function<void()> work)
{
    if (silenced_)
        return;
    QMetaObject::invokeMethod(receiver_.get(), [this, work = std::move(work)] {
        if (!silenced_)
            work();
    }, Qt::QueuedConnection);
}

void QtJobReporter::showRate(bool force)
{
    const double seconds = now();
    if (!force && seconds - rateShownAt_ < kRateShownEvery)
        return;
    rateShownAt_ = seconds;
    if (rate_)
        rate_->setText(QString::fromStdString(measured_.text()));
    taskbar_.update(measured_.fraction());
}

void QtJobReporter::jobStarted()
{
    soonOnPageThread([this] {
        measured_.start(now());
        rateShownAt_ = -1e9;
        if (rate_)
            rate_->clear();
    });
}

void QtJobReporter::jobEnded()
{
    soonOnPageThread([this] {
        if (rate_)
            rate_->clear();
        taskbar_.clear();
    });
}

void QtJobReporter::setProgressBytes(std::uint64_t total)
{
    onPageThread([this, total] { measured_.setTotalBytes(total); });
}

void QtJobReporter::onPageThread(const std::function<void()>& work)
{
    if (!page_ || silenced_)
        return;
    if (QThread::currentThread() == page_->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(page_, [this, &work] {
        if (!silenced_)
            work();
    }, Qt::BlockingQueuedConnection);
}

void QtJobReporter::setStatusText(std::string_view text)
{
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    onPageThread([this, shown] {
        if (status_)
            status_->setText(shown);
    });
}

void QtJobReporter::setDetailText(std::string_view text)
{
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    onPageThread([this, shown] {
        if (detail_)
            detail_->setText(shown);
    });
}

void QtJobReporter::setProgressRange(std::int32_t low, std::int32_t high)
{
    onPageThread([this, low, high] {
        if (progress_)
            progress_->setRange(low, high);
        measured_.setRange(low, high, now());
    });
}

void QtJobReporter::setProgressPos(std::int32_t position)
{
    onPageThread([this, position] {
        if (progress_)
            progress_->setValue(position);
        measured_.update(position, now());
        showRate(false);
    });
}

MessageResult QtJobReporter::showMessage(std::string_view text, MessageIcon icon, MessageButtons buttons)
{
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    MessageResult result = buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
    onPageThread([&] {
        auto answer = MessageSink::current().show(
            page_, shown, icon == MessageIcon::Question ? QMessageBox::Question : QMessageBox::Information,
            buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        if (buttons == MessageButtons::YesNo)
            result = answer == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
    });
    return result;
}

} // namespace qis::ui
