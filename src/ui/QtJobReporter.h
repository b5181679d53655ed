#pragma once

#include "jobs/JobReporter.h"
#include "jobs/ProgressRate.h"
#include "ui/LauncherEntry.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QWidget;

namespace qis::ui {

// A page's JobReporter for a job on a worker thread: every call is carried
// out on the page's thread and finishes before the job goes on (a blocking
// queued invocation), so the job never runs ahead of what the page shows.
// Called on the page's own thread, it acts at once.
// Beside the bar it says how far, how fast and how long still (in a label
// the page gives it), and it shows the bar on the program's taskbar entry.
class QtJobReporter : public JobReporter {
public:
    // `detail` is the second status field (the size of the file being
    // saved); pages without one pass null.
    QtJobReporter(QWidget* page, QLabel* status, QProgressBar* progress, QLabel* detail = nullptr);

    void setStatusText(std::string_view text) override;
    void setDetailText(std::string_view text) override;
    void setProgressRange(std::int32_t low, std::int32_t high) override;
    void setProgressPos(std::int32_t position) override;
    MessageResult showMessage(std::string_view text, MessageIcon icon, MessageButtons buttons) override;
    void setProgressBytes(std::uint64_t total) override;
    void jobStarted() override;
    void jobEnded() override;

    // Where the amount, rate and time left are shown; none by default.
    void showRateIn(QLabel* label);

    // Seconds on a steady clock; tests give one that advances as they say.
    // An empty function restores the real one.
    static void useClock(std::function<double()> clock);

    // The page is going away (the program ends): later calls show nothing,
    // and questions are answered No, so that the job can end quietly.
    void silence();
    ~QtJobReporter() override;

private:
    void onPageThread(const std::function<void()>& work);
    // Later, on the page's thread, without waiting for it.
    void soonOnPageThread(std::function<void()> work);
    // The rate text and the taskbar, at most a few times a second unless forced.
    void showRate(bool force);
    std::atomic<bool> silenced_{false};
    QPointer<QWidget> page_;
    QPointer<QLabel> status_;
    QPointer<QProgressBar> progress_;
    QPointer<QLabel> detail_;
    QPointer<QLabel> rate_;
    // Used on the page's thread only.
    ProgressRate measured_;
    double rateShownAt_ = -1e9;
    LauncherEntry taskbar_;
    // Receives the calls that do not wait; goes with this reporter.
    std::unique_ptr<QObject> receiver_;
};

} // namespace qis::ui
