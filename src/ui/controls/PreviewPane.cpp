#include "ui/controls/PreviewPane.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qis::ui {
namespace {

constexpr const char* kTooLarge = "too large to preview";
constexpr const char* kWaiting = "The preview is shown when the running process ends.";
// Pictures are decoded no larger than this on either side: the pane is
// smaller, and a crafted header cannot ask for a huge bitmap.
constexpr int kLargestDecoded = 2048;

bool startsWith(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> head)
{
    return b.size() >= head.size() && std::equal(head.begin(), head.end(), b.begin());
}

// JPEG, PNG, GIF or BMP, by the first bytes alone.
bool looksLikePicture(std::span<const std::uint8_t> b)
{
    if (startsWith(b, {0xFF, 0xD8, 0xFF}) || startsWith(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||
        startsWith(b, {'G', 'I', 'F', '8', '7', 'a'}) || startsWith(b, {'G', 'I', 'F', '8', '9', 'a'}))
        return true;
    // "BM" alone is too common in text: the info header's size must be one
    // of the known ones.
    if (!startsWith(b, {'B', 'M'}) || b.size() < 18)
        return false;
    const std::uint32_t header = b[14] | b[15] << 8 | b[16] << 16 | std::uint32_t{b[17]} << 24;
    return header == 12 || header == 40 || header == 52 || header == 56 || header == 64 || header == 108 ||
           header == 124;
}

bool isControl(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F; }

// At most one in twenty characters may be a control character for the
// bytes to pass as text.
bool fewControls(std::size_t controls, std::size_t characters) { return controls * 20 <= characters; }

// Whether the bytes are UTF-8 text; a sequence cut off by the read's end
// counts as whole.
bool isUtf8Text(std::span<const std::uint8_t> b)
{
    std::size_t controls = 0, characters = 0;
    for (std::size_t i = 0; i < b.size();) {
        const std::uint8_t lead = b[i];
        std::size_t more = 0;
        char32_t c = lead;
        if (lead >= 0xC2 && lead <= 0xDF)
            more = 1, c = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            more = 2, c = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            more = 3, c = lead & 0x07;
        else if (lead >= 0x80)
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if (i + k >= b.size())
                return true; // cut off by the read's end
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            c = c << 6 | (b[i + k] & 0x3F);
        }
        if (c == 0)
            return false;
        controls += isControl(c) ? 1 : 0;
        ++characters;
        i += more + 1;
    }
    return fewControls(controls, characters);
}

bool isLatin1Text(std::span<const std::uint8_t> b)
{
    std::size_t controls = 0;
    for (std::uint8_t c : b) {
        if (c == 0)
            return false;
        controls += isControl(c) || (c >= 0x80 && c < 0xA0) ? 1 : 0;
    }
    return fewControls(controls, b.size());
}

// "00000010  48 65 6c 6c 6f 0a 00 00  00 00 00 00 00 00 00 00  |Hello...........|"
QString hexDump(std::span<const std::uint8_t> b)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(static_cast<qsizetype>((b.size() / 16 + 1) * 79));
    for (std::size_t line = 0; line < b.size(); line += 16) {
        out += QString::asprintf("%08llx ", static_cast<unsigned long long>(line));
        QString ascii;
        for (std::size_t k = 0; k < 16; ++k) {
            if (k == 8)
                out += ' ';
            if (line + k < b.size()) {
                const std::uint8_t c = b[line + k];
                out += ' ';
                out += QChar(digits[c >> 4]);
                out += QChar(digits[c & 15]);
                ascii += c >= 0x20 && c < 0x7F ? QChar(c) : QChar('.');
            } else {
                out += "   ";
            }
        }
        out += "  |" + ascii + "|\n";
    }
    return out;
}

} // namespace

// What the reading thread hands the page's thread.
struct PreviewPane::Result {
    explicit Result(std::uint64_t g = 0, Kind k = Kind::Nothing) : generation(g), kind(k) {}
    std::uint64_t generation = 0;
    Kind kind = Kind::Nothing;
    QImage image;
    QSize pictureSize;
    QString text;
    QString note;
    std::size_t bytes = 0;
};

namespace {

// Reads and decodes a selection, off the page's thread.
void makeResult(const PreviewPane::Read& read, const std::atomic<bool>& cancel, PreviewPane::Result& r)
{
    PreviewBytes b = read(PreviewPane::kTextCap, cancel);
    if (b.bytes.empty() && b.fileSize == 0 && !cancel)
        return; // a folder, or nothing to read
    if (looksLikePicture(b.bytes)) {
        if (b.fileSize > PreviewPane::kImageCap) {
            r.note = kTooLarge;
        } else {
            if (!b.whole())
                b = read(PreviewPane::kImageCap, cancel);
            QByteArray data(reinterpret_cast<const char*>(b.bytes.data()), static_cast<qsizetype>(b.bytes.size()));
            QBuffer buffer(&data);
            QImageReader reader(&buffer);
            const QSize size = reader.size();
            if (size.isValid() && (size.width() > kLargestDecoded || size.height() > kLargestDecoded))
                reader.setScaledSize(size.scaled(kLargestDecoded, kLargestDecoded, Qt::KeepAspectRatio));
            QImage image;
            if (!cancel && reader.read(&image)) {
                r.kind = PreviewPane::Kind::Picture;
                r.image = std::move(image);
                r.pictureSize = size.isValid() ? size : r.image.size();
                return;
            }
            b.bytes.resize(std::min(b.bytes.size(), PreviewPane::kTextCap));
        }
    } else if (isUtf8Text(b.bytes)) {
        r.kind = PreviewPane::Kind::Text;
        r.text = QString::fromUtf8(reinterpret_cast<const char*>(b.bytes.data()), static_cast<qsizetype>(b.bytes.size()));
        r.bytes = b.bytes.size();
        return;
    } else if (isLatin1Text(b.bytes)) {
        r.kind = PreviewPane::Kind::Text;
        r.text = QString::fromLatin1(reinterpret_cast<const char*>(b.bytes.data()), static_cast<qsizetype>(b.bytes.size()));
        r.bytes = b.bytes.size();
        return;
    }
    r.kind = PreviewPane::Kind::Hex;
    r.text = r.note.isEmpty() ? hexDump(b.bytes) : r.note + "\n\n" + hexDump(b.bytes);
    r.bytes = b.bytes.size();
}

} // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent)
{
    views_ = new QStackedWidget(this);
    note_ = new QLabel(views_);
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    picture_ = new QLabel(views_);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(1, 1);
    text_ = new QPlainTextEdit(views_);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    for (QWidget* view : std::initializer_list<QWidget*>{note_, picture_, text_})
        views_->addWidget(view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(views_);
    worker_ = std::thread([this] { work(); });
}

PreviewPane::~PreviewPane()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        next_.reset();
        if (running_)
            running_->store(true);
    }
    wake_.notify_all();
    worker_.join();
}

void PreviewPane::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || next_; });
        if (quit_)
            return;
        Job job = std::move(*next_);
        next_.reset();
        running_ = job.cancel;
        lock.unlock();
        auto result = std::make_shared<Result>();
        result->generation = job.generation;
        makeResult(job.read, *job.cancel, *result);
        job.read = nullptr; // what it holds goes before the page learns the read is over
        if (!job.cancel->load())
            QMetaObject::invokeMethod(this, [this, result] { present(*result); }, Qt::QueuedConnection);
        lock.lock();
        running_.reset();
        wake_.notify_all();
    }
}

void PreviewPane::showFile(Read read)
{
    ++generation_;
    wanted_ = std::move(read);
    dispatch();
}

void PreviewPane::clear()
{
    ++generation_;
    wanted_ = nullptr;
    stopReading(false);
    present(Result{generation_});
}

void PreviewPane::settle() { stopReading(true); }

void PreviewPane::resume()
{
    if (wanted_ && shownGeneration_ != generation_)
        dispatch();
}

void PreviewPane::stopReading(bool readAgain)
{
    std::unique_lock lock(mutex_);
    if (!next_ && !running_)
        return;
    next_.reset();
    if (running_)
        running_->store(true);
    wake_.wait(lock, [this] { return !running_; });
    lock.unlock();
    // The caller uses the parser for the rest of this turn; the selection
    // is read at the next.
    if (readAgain)
        QTimer::singleShot(0, this, [this] { resume(); });
}

void PreviewPane::dispatch()
{
    if (!wanted_) {
        present(Result{generation_});
        return;
    }
    if (mayRead_ && !mayRead_()) {
        Result waiting{generation_, Kind::Note};
        waiting.note = kWaiting;
        kind_ = Kind::Note;
        note_->setText(waiting.note);
        views_->setCurrentWidget(note_);
        return; // kept for resume()
    }
    {
        std::lock_guard lock(mutex_);
        if (running_)
            running_->store(true); // superseded
        next_ = Job{generation_, wanted_, std::make_shared<std::atomic<bool>>(false)};
    }
    wake_.notify_all();
}

void PreviewPane::present(const Result& r)
{
    if (r.generation != generation_)
        return; // an older selection's
    shownGeneration_ = r.generation;
    kind_ = r.kind == Kind::Nothing && !r.note.isEmpty() ? Kind::Note : r.kind;
    bytesShown_ = r.bytes;
    image_ = r.image;
    pictureSize_ = r.pictureSize;
    switch (r.kind) {
    case Kind::Picture:
        views_->setCurrentWidget(picture_);
        fitPicture();
        break;
    case Kind::Text:
    case Kind::Hex:
        text_->setFont(r.kind == Kind::Hex ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font());
        text_->setPlainText(r.text);
        views_->setCurrentWidget(text_);
        break;
    default:
        note_->setText(r.note);
        views_->setCurrentWidget(note_);
        text_->clear();
        picture_->clear();
        break;
    }
    emit shown();
}

QString PreviewPane::shownText() const
{
    if (kind_ == Kind::Text || kind_ == Kind::Hex)
        return text_->toPlainText();
    return note_->text();
}

void PreviewPane::fitPicture()
{
    if (image_.isNull())
        return;
    const QSize box = picture_->size().boundedTo(image_.size());
    picture_->setPixmap(QPixmap::fromImage(image_.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PreviewPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (kind_ == Kind::Picture)
        fitPicture();
}

} // namespace qis::ui
