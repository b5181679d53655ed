#include "tools/Screenshots.h"

#include "ui/CBrellanApp.h"
#include "ui/DriveParsingModes.h"
#include "ui/MessageSink.h"
#include "ui/ParceModeNtfsDlg.h"
#include "ui/PopulateDriveDlg.h"
#include "ui/QtJobReporter.h"
#include "ui/RawRecoveryDialog.h"
#include "ui/VhdInputDialog.h"
#include "ui/VisiblePage.h"
#include "ui/VolumeScanDlg.h"
#include "ui/advanceOptions.h"
#include "ui/controls/PreviewPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

namespace qis::ui {
namespace {

struct SilentSink : MessageSink {
    QMessageBox::StandardButton show(QWidget*, const QString&, QMessageBox::Icon, QMessageBox::StandardButtons) override
    {
        return QMessageBox::Ok;
    }
};

bool picture(QWidget* page, const QString& folder, const QString& name)
{
    if (!page)
        return false;
    page->resize(960, 640);
    QApplication::processEvents();
    return page->grab().save(QDir(folder).filePath(name));
}

// Lists the folder of the file at `path`, selects the file's row and waits
// until the preview pane shows it.
bool previewFile(VolumeScanDlg* scan, const QString& path)
{
    QTreeWidgetItem* item = scan->findItem(path);
    if (!item || !item->parent())
        return false;
    scan->tree->setCurrentItem(item->parent());
    item->parent()->setExpanded(true);
    scan->showFolderFiles(item->parent());
    scan->waitForListing();
    const auto rows = scan->files->findItems(item->text(0), Qt::MatchExactly);
    if (rows.isEmpty())
        return false;
    QEventLoop loop;
    QObject::connect(scan->preview, &PreviewPane::shown, &loop, &QEventLoop::quit);
    // A preview that never comes does not hold the other pictures up.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    scan->files->setCurrentItem(rows.front());
    loop.exec();
    return scan->preview->kind() == PreviewPane::Kind::Picture || scan->preview->kind() == PreviewPane::Kind::Text;
}

// The scan-mode page part way through an export. A small image is copied
// in a blink, so the clock steps half a second a reading, as a slower disk
// would show; the page is taken while the job waits on its next report.
bool exportPicture(DriveParsingModes* modes, const QDir& neutral, const QString& folder)
{
    double seconds = 0;
    QtJobReporter::useClock([&seconds] { return seconds += 0.5; });
    modes->resize(960, 640);
    modes->saveDiskImage->setChecked(true);
    modes->startExport(neutral.filePath("disk.img"));
    while (modes->exporting() && (modes->rate->text().isEmpty() || modes->progress->value() * 3 < modes->progress->maximum()))
        QApplication::processEvents();
    const bool taken = modes->exporting() && modes->grab().save(QDir(folder).filePath("2-disk-export.png"));
    modes->waitForExport();
    QtJobReporter::useClock({});
    QFile::remove(neutral.filePath("disk.img"));
    modes->saveDiskImage->setChecked(false);
    return taken;
}

} // namespace

int renderScreenshots(const QString& folder, const QString& givenImage)
{
    SilentSink silent;
    MessageSink::setCurrent(&silent);
    QDir().mkpath(folder);
    // The pictures show the paths of a user's machine, not the build
    // machine's: the image, the signatures and the output folders live in
    // a folder of their own while they are taken.
    QDir neutral(QDir::temp().filePath("Virtual Machines"));
    neutral.removeRecursively();
    QDir().mkpath(neutral.path());
    const QString image = neutral.filePath(QFileInfo(givenImage).fileName());
    if (!QFile::copy(givenImage, image)) {
        MessageSink::setCurrent(nullptr);
        return 0;
    }
    int written = 0;
    {
        CBrellanApp app;
        auto* first = static_cast<VhdInputDialog*>(app.start());
        first->openImage(image, detectImageFormat(image.toStdString()));
        written += picture(first, folder, "1-image.png");
        first->nextButton()->click();
        auto* modes = visiblePage<DriveParsingModes>();
        if (modes) {
            modes->gptFormat->setChecked(true);
            written += picture(modes, folder, "2-scan-mode.png");
            written += exportPicture(modes, neutral, folder);
            modes->nextButton()->click();
        }
        auto* volumes = visiblePage<PopulateDriveDlg>();
        if (volumes) {
            volumes->selectRow(0);
            written += picture(volumes, folder, "3-volumes.png");
            volumes->nextButton()->click();
        }
        auto* mode = visiblePage<ParceModeNtfsDlg>();
        if (mode) {
            written += picture(mode, folder, "4-recovery-mode.png");
            mode->nextButton()->click();
        }
        if (auto* scan = visiblePage<VolumeScanDlg>()) {
            scan->waitForJob();
            if (QTreeWidgetItem* documents = scan->findItem("Documents")) {
                scan->tree->setCurrentItem(documents);
                documents->setExpanded(true);
                scan->showFolderFiles(documents);
            }
            scan->outputFolder->setText(neutral.filePath("recovered"));
            written += picture(scan, folder, "5-volume-scan.png");
            if (previewFile(scan, "Photos/holiday.jpg"))
                written += picture(scan, folder, "5-volume-scan-preview-picture.png");
            if (previewFile(scan, "Documents/report.txt"))
                written += picture(scan, folder, "5-volume-scan-preview-text.png");
            scan->backButton()->click();
            QApplication::processEvents();
        }
        if (mode && mode->isVisible()) {
            mode->advanced->click();
            mode->nextButton()->click();
            if (auto* advanced = visiblePage<advanceOptions>()) {
                advanced->waitForSearch();
                written += picture(advanced, folder, "6-advanced-input.png");
                advanced->backButton()->click();
                QApplication::processEvents();
            }
            mode->backButton()->click();
            QApplication::processEvents();
        }
        if (volumes && volumes->isVisible()) {
            // The first volume carved as RAW, its pictures listed.
            volumes->selectRow(0);
            volumes->customSettings->setChecked(true);
            volumes->treatAs->setCurrentText("RAW");
            volumes->nextButton()->click();
            if (auto* raw = visiblePage<RawRecoveryDialog>()) {
                const QString settings = neutral.filePath("FileSetting.txt");
                if (QFile::copy(raw->settingsPath->text(), settings)) {
                    raw->settingsPath->setText(settings);
                    raw->loadDefaults->setChecked(false);
                }
                raw->parse();
                raw->waitForJob();
                // The neutral copy stood in for the default file; the box shows as a user finds it.
                raw->loadDefaults->setChecked(true);
                if (QTreeWidgetItem* top = raw->tree->topLevelItem(0)) {
                    top->setExpanded(true);
                    if (top->childCount() > 0) {
                        raw->tree->setCurrentItem(top->child(0));
                        raw->showCategoryFiles(top->child(0));
                    }
                }
                raw->outputFolder->setText(neutral.filePath("carved"));
                written += picture(raw, folder, "7-raw-recovery.png");
            }
        }
    }
    MessageSink::setCurrent(nullptr);
    neutral.removeRecursively();
    return written;
}

} // namespace qis::ui
