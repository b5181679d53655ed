// The preview pane beside the scan page's list: what a selected file shows,
// compared with the bytes `qsalvage cat` gives of it, and what a file too
// large for the pane costs.

#include "PageRoute.h"
#include "RecordingSink.h"
#include "support/Fixtures.h"
#include "ui/controls/PreviewPane.h"

#include <QImage>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qis::ui {
namespace {

// The file as the command line reads it.
QByteArray catFile(const Route& route, const std::string& path)
{
    std::vector<std::string> words = {"cat", test::fixture(route.image).string(), "--volume",
                                      std::to_string(route.row), "--path", path};
    if (route.gpt)
        words.push_back("--gpt");
    const test::CommandResult cat = test::runQsalvage(words);
    return cat.exitCode == 0 ? QByteArray::fromStdString(cat.out) : QByteArray();
}

// Waits until the pane shows what it was last asked to; false when it
// never does.
bool waitShown(PreviewPane& pane, QSignalSpy& spy)
{
    while (spy.isEmpty() || pane.kind() == PreviewPane::Kind::Note)
        if (!spy.wait(20000))
            return false;
    return true;
}

enum class Select { TreeClick, ListRow };

struct PreviewCase {
    Route route;
    std::string path;
    Select select;
    PreviewPane::Kind kind;
};

void PrintTo(const PreviewCase& c, std::ostream* os)
{
    PrintTo(c.route, os);
    *os << " " << c.path << (c.select == Select::TreeClick ? " (tree)" : " (list)");
}

class FilePreview : public ::testing::TestWithParam<PreviewCase> {
protected:
    RecordingSink sink;
    CBrellanApp app;
};

TEST_P(FilePreview, ShowsThePictureTextOrBytesOfTheFile)
{
    const PreviewCase& c = GetParam();
    VolumeScanDlg* scan = scannedPage(app, c.route);
    ASSERT_NE(scan, nullptr);
    QTreeWidgetItem* item = scan->findItem(QString::fromStdString(c.path));
    ASSERT_NE(item, nullptr);
    QSignalSpy spy(scan->preview, &PreviewPane::shown);
    if (c.select == Select::TreeClick) {
        emit scan->tree->itemClicked(item, 0);
    } else {
        // The file's folder listed, then its row made current.
        emit scan->tree->itemClicked(item->parent(), 0);
        scan->waitForListing();
        const auto rows = scan->files->findItems(item->text(0), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        spy.clear();
        scan->files->setCurrentItem(rows.front());
    }
    ASSERT_TRUE(waitShown(*scan->preview, spy));
    ASSERT_EQ(scan->preview->kind(), c.kind);

    const QByteArray bytes = catFile(c.route, c.path);
    ASSERT_FALSE(bytes.isEmpty());
    switch (c.kind) {
    case PreviewPane::Kind::Picture: {
        const QImage expected = QImage::fromData(bytes);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(scan->preview->pictureSize(), expected.size());
        break;
    }
    case PreviewPane::Kind::Text:
        EXPECT_EQ(scan->preview->shownText(), QString::fromUtf8(bytes));
        break;
    case PreviewPane::Kind::Hex: {
        // Only the first 64 KiB of a larger file, as lines of 16 bytes.
        ASSERT_GT(static_cast<std::size_t>(bytes.size()), PreviewPane::kTextCap);
        EXPECT_EQ(scan->preview->bytesShown(), PreviewPane::kTextCap);
        const QStringList lines = scan->preview->shownText().split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(static_cast<std::size_t>(lines.size()), PreviewPane::kTextCap / 16);
        QString first = "00000000 ";
        for (int k = 0; k < 16; ++k)
            first += (k == 8 ? "  " : " ") + QString::asprintf("%02x", static_cast<unsigned char>(bytes[k]));
        EXPECT_TRUE(lines.front().startsWith(first)) << lines.front().toStdString();
        const QString lastOffset = QString::asprintf("%08zx", PreviewPane::kTextCap - 16);
        EXPECT_TRUE(lines.back().startsWith(lastOffset)) << lines.back().toStdString();
        break;
    }
    default:
        FAIL() << "no case for this kind";
    }

    // A folder clicked afterwards empties the pane.
    spy.clear();
    emit scan->tree->itemClicked(item->parent(), 0);
    EXPECT_EQ(scan->preview->kind(), PreviewPane::Kind::Nothing);
}

INSTANTIATE_TEST_SUITE_P(
    Sample, FilePreview,
    ::testing::Values(PreviewCase{kSampleNtfs, "Photos/holiday.jpg", Select::TreeClick, PreviewPane::Kind::Picture},
                      PreviewCase{kSampleFat32, "Photos/holiday.jpg", Select::ListRow, PreviewPane::Kind::Picture},
                      PreviewCase{kSampleNtfs, "Documents/report.txt", Select::ListRow, PreviewPane::Kind::Text},
                      PreviewCase{kSampleFat32, "Documents/notes/todo.txt", Select::TreeClick,
                                  PreviewPane::Kind::Text},
                      PreviewCase{kSampleNtfs, "data/random.bin", Select::TreeClick, PreviewPane::Kind::Hex},
                      PreviewCase{kSampleFat32, "data/random.bin", Select::ListRow, PreviewPane::Kind::Hex}));

TEST(PreviewPaneOnTheScanPage, WaitsForAJobOfThePageAndTheNewestSelectionWins)
{
    RecordingSink sink;
    CBrellanApp app;
    VolumeScanDlg* scan = scannedPage(app, kSampleNtfs);
    ASSERT_NE(scan, nullptr);
    QTreeWidgetItem* photo = scan->findItem("Photos/holiday.jpg");
    QTreeWidgetItem* report = scan->findItem("Documents/report.txt");
    ASSERT_TRUE(photo && report);
    QSignalSpy spy(scan->preview, &PreviewPane::shown);

    // A search holds the parser: the selection waits for it, then shows.
    scan->search("report");
    ASSERT_TRUE(scan->busy());
    emit scan->tree->itemClicked(photo, 0);
    EXPECT_EQ(scan->preview->kind(), PreviewPane::Kind::Note);
    scan->waitForJob();
    ASSERT_TRUE(waitShown(*scan->preview, spy));
    EXPECT_EQ(scan->preview->kind(), PreviewPane::Kind::Picture);

    // Two selections in one turn: only the second is shown.
    spy.clear();
    emit scan->tree->itemClicked(photo, 0);
    emit scan->tree->itemClicked(report, 0);
    ASSERT_TRUE(waitShown(*scan->preview, spy));
    EXPECT_EQ(scan->preview->kind(), PreviewPane::Kind::Text);
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
} // namespace qis::ui
