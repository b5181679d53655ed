#include "ui/DriveParsingModes.h"

#include "ui/CBrellanApp.h"
#include "ui/MessageSink.h"
#include "ui/PopulateDriveDlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace qis::ui {

DriveParsingModes::DriveParsingModes(CBrellanApp& app, WizardPage* owner, const QString& imagePath)
    : WizardPage(app, owner), imagePath_(imagePath)
{
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Currently Selected Drive :", this), 0, 0);
    grid->addWidget(new QLabel(imagePath, this), 0, 1, 1, 3);
    standardScan = new QRadioButton("Standard Scan", this);
    gptFormat = new QCheckBox("GPT format", this);
    advanceScan = new QRadioButton("Advance Scan", this);
    doNotSkip = new QCheckBox("Do not Skip Volume Size While Parsing in Advance  Scan ", this);
    customSetting = new QCheckBox("Custom Setting:", this);
    startingSector = new QLineEdit("0", this);
    endingSector = new QLineEdit("0", this);
    grid->addWidget(standardScan, 1, 0);
    grid->addWidget(gptFormat, 1, 1);
    grid->addWidget(new QLabel("* Check If Partition type is GPT", this), 1, 2);
    grid->addWidget(advanceScan, 2, 0);
    grid->addWidget(doNotSkip, 3, 1, 1, 3);
    grid->addWidget(customSetting, 4, 1);
    grid->addWidget(new QLabel("Starting Sector:", this), 5, 1);
    grid->addWidget(startingSector, 5, 2);
    grid->addWidget(new QLabel("Ending Sector:", this), 6, 1);
    grid->addWidget(endingSector, 6, 2);
    saveDiskImage = new QCheckBox("Save Disk Image", this);
    exportPath = new QLineEdit(this);
    saveImage = new QPushButton("Save Image", this);
    stop = new QPushButton("Stop", this);
    grid->addWidget(saveDiskImage, 7, 0);
    grid->addWidget(exportPath, 7, 1, 1, 2);
    grid->addWidget(saveImage, 7, 3);
    progress = new QProgressBar(this);
    status = new QLabel("Choose any one of the mode and click next....", this);
    rate = new QLabel(this);
    grid->addWidget(progress, 8, 0, 1, 2);
    grid->addWidget(rate, 8, 2);
    grid->addWidget(stop, 8, 3);
    grid->addWidget(status, 9, 0, 1, 4);
    outputShown = new QLabel(this);
    outputShown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outputShown->setWordWrap(true);
    grid->addWidget(outputShown, 10, 0, 1, 4);
    body()->addLayout(grid);
    body()->addStretch(1);
    for (QPushButton* b : {saveImage, stop})
        b->setAutoDefault(false);
    progress->hide();
    rate->hide();
    stop->hide();
    saveImage->setEnabled(false);

    connect(standardScan, &QRadioButton::toggled, this, [this] { followMode(); });
    connect(advanceScan, &QRadioButton::toggled, this, [this] { followMode(); });
    connect(customSetting, &QCheckBox::toggled, this, [this](bool on) {
        startingSector->setEnabled(on);
        endingSector->setEnabled(on);
    });
    connect(saveDiskImage, &QCheckBox::toggled, this, [this](bool on) { saveImage->setEnabled(on && !exporting()); });
    connect(saveImage, &QPushButton::clicked, this, [this] {
        QString target = exportPath->text();
        if (target.isEmpty())
            target = QFileDialog::getExistingDirectory(this, "Select output folder");
        if (!target.isEmpty())
            startExport(target);
    });
    connect(stop, &QPushButton::clicked, this, [this] { askToStop(); });
    // A short folder is put to the user before anything is copied; they may
    // know the image to be mostly empty, or make room meanwhile.
    export_.askWhenShortOfSpace = true;
    standardScan->setChecked(true);
    followMode();
}

DriveParsingModes::~DriveParsingModes()
{
    // A page closed while its export runs stops it first: the job writes
    // through this page's reporter, which shows nothing more. What was
    // written keeps its partial name.
    if (reporter_)
        reporter_->silence();
    export_.exportStopRequested.store(true);
    waitForExport();
}

void DriveParsingModes::followMode()
{
    const bool advanced = advanceScan->isChecked();
    doNotSkip->setEnabled(advanced);
    customSetting->setEnabled(advanced);
    if (!advanced) {
        doNotSkip->setChecked(false);
        customSetting->setChecked(false);
    }
    startingSector->setEnabled(advanced && customSetting->isChecked());
    endingSector->setEnabled(advanced && customSetting->isChecked());
}

DriveParsingModes::Choices DriveParsingModes::choices() const
{
    Choices c;
    c.scanMode = standardScan->isChecked() ? 1 : 2;
    c.gptMode = gptFormat->isChecked();
    c.doNotSkip = doNotSkip->isChecked();
    c.custom = customSetting->isChecked();
    if (c.custom) {
        bool okStart = false, okEnd = false;
        const std::int64_t start = startingSector->text().toLongLong(&okStart);
        const std::int64_t end = endingSector->text().toLongLong(&okEnd);
        // Taken over only when the ending sector is not negative.
        if (okStart && okEnd && end >= 0) {
            c.startSector = start;
            c.endSector = end;
        }
    }
    return c;
}

namespace {

// A typed name that is an existing folder, or ends as a folder's would, is
// the folder to save into; anything else is the image file itself, so a
// name typed for the file is never quietly made into a folder's name.
std::filesystem::path exportTarget(const QString& typed, const QString& imagePath)
{
    const std::filesystem::path path = std::filesystem::absolute(typed.toStdString());
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec) || typed.endsWith('/'))
        return exportOutputPath(path, imagePath.toStdString());
    return path;
}

} // namespace

void DriveParsingModes::startExport(const QString& target)
{
    if (exporting())
        return;
    exportPath->setText(target);
    output_ = exportTarget(target, imagePath_);
    outputShown->setText("Disk image: " + QString::fromStdString(output_.string()));
    app_.state.imagePath = imagePath_.toStdString();
    export_.exportStopRequested.store(false);
    reporter_ = std::make_unique<QtJobReporter>(this, status, progress);
    reporter_->showRateIn(rate);
    runner_ = std::make_unique<JobRunner>(*reporter_);
    progress->show();
    rate->show();
    stop->show();
    // One export at a time, and the page stays until it ends.
    for (QWidget* w : std::initializer_list<QWidget*>{saveDiskImage, saveImage, exportPath, backButton(), nextButton()})
        w->setEnabled(false);
    runner_->start([this, output = output_](JobContext& job) {
        DiskExport::Result result = export_.run(app_.state, output, job);
        QMetaObject::invokeMethod(this, [this, result] { exportEnded(result); }, Qt::QueuedConnection);
    });
}

void DriveParsingModes::waitForExport() { waitForJob(runner_.get()); }

void DriveParsingModes::askToStop()
{
    if (!exporting())
        return;
    // What was copied stays under the partial name; the export cannot go on
    // from there, so a slip of the mouse costs the whole copy.
    const QString partial = QString::fromStdString(partialExportPath(output_).string());
    if (MessageSink::current().askYesNo(this, "Stop saving the disk image? What was saved so far stays in " + partial +
                                                  " and cannot be continued."))
        export_.exportStopRequested.store(true);
}

void DriveParsingModes::exportEnded(const DiskExport::Result& result)
{
    progress->hide();
    rate->hide();
    stop->hide();
    const QString written = QString::fromStdString(result.writtenTo.string());
    if (result.outcome == DiskExport::Outcome::Completed)
        outputShown->setText("Disk image written to " + written);
    else if (!result.writtenTo.empty())
        outputShown->setText("Disk image not whole; what was saved is in " + written);
    else
        outputShown->setText("No disk image was written to " + QString::fromStdString(output_.string()));
    for (QWidget* w : std::initializer_list<QWidget*>{saveDiskImage, exportPath, backButton(), nextButton()})
        w->setEnabled(true);
    saveImage->setEnabled(saveDiskImage->isChecked());
}

void DriveParsingModes::onNext()
{
    auto* next = new PopulateDriveDlg(app_, this, imagePath_, choices());
    goForward(next);
    next->runScan();
}

void DriveParsingModes::onBack()
{
    if (exporting())
        return;
    goBack();
}

} // namespace qis::ui
