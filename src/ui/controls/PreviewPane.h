#pragma once

#include "recovery/PreviewRead.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace qis::ui {

// Shows the file selected beside a file list: a picture (JPEG, PNG, GIF,
// BMP, known by their first bytes), text, or a hex dump; nothing for a
// folder. The bytes are read on a thread of the pane's own, and a newer
// selection supersedes an older one. The page decides through a gate when
// reading may start: while a job of the page uses the same parser or
// reader, the selection is kept and shown on resume().
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Nothing, Note, Picture, Text, Hex };
    // Reads up to `cap` bytes of the selected file; runs off the page's
    // thread, and should give up soon once `cancel` is set.
    using Read = std::function<PreviewBytes(std::size_t cap, const std::atomic<bool>& cancel)>;

    // Text and hex show at most this much of a file; a picture is read
    // whole up to kImageCap, and a larger one is shown as hex.
    static constexpr std::size_t kTextCap = 64 * 1024;
    static constexpr std::size_t kImageCap = 16 * 1024 * 1024;

    explicit PreviewPane(QWidget* parent = nullptr);
    ~PreviewPane() override;

    // Whether reading may start now; asked on the page's thread.
    void setGate(std::function<bool()> mayRead) { mayRead_ = std::move(mayRead); }
    // Shows the file `read` gives, once it is read.
    void showFile(Read read);
    // Shows nothing, and waits until no read is left running.
    void clear();
    // Stops the read in flight and waits for it, so that the caller has the
    // parser to itself for the rest of this turn of the event loop; the
    // selection is read again afterwards.
    void settle();
    // Reads the kept selection if it is not shown yet and the gate allows.
    void resume();

    [[nodiscard]] Kind kind() const { return kind_; }
    // The picture's own size (before it is scaled to the pane).
    [[nodiscard]] QSize pictureSize() const { return pictureSize_; }
    // What the text or hex view, or the note, shows.
    [[nodiscard]] QString shownText() const;
    // How many of the file's bytes the shown text or hex dump covers.
    [[nodiscard]] std::size_t bytesShown() const { return bytesShown_; }

    // What a read made of the bytes, handed from the reading thread.
    struct Result;

signals:
    // The latest selection is shown (or found to be nothing).
    void shown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Job {
        std::uint64_t generation = 0;
        Read read;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    void dispatch();
    void present(const Result& result);
    void stopReading(bool readAgain);
    void work();
    void fitPicture();

    QStackedWidget* views_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    Kind kind_ = Kind::Nothing;
    QImage image_;
    QSize pictureSize_;
    std::size_t bytesShown_ = 0;

    // The page's thread only.
    std::function<bool()> mayRead_;
    Read wanted_;
    std::uint64_t generation_ = 0;
    std::uint64_t shownGeneration_ = 0;

    // Shared with the reading thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> next_;
    std::shared_ptr<std::atomic<bool>> running_; // the cancel flag of the read in flight
    bool quit_ = false;
    std::thread worker_;
};

} // namespace qis::ui
